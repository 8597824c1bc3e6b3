// The import dialog: a file or pasted text, its detected format (which the
// user may override), the format's options, and one dispatch on Import.
import './importModal.css';
import { useMemo, useRef, useState, type ChangeEvent, type DragEvent } from 'react';
import { toast } from 'sonner';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { addFolderTreeToCollection, addRequestToCollection, importCollection } from '../store/slices/collectionsSlice';
import { freezeDeep } from '../store/clone';
import { selectActiveWorkspaceId } from '../store/selectors';
import type { Collection } from '../store/types';
import { displayNameFromUrl } from '../requests/variables';
import { CustomSelect, ModalFrame } from '../shell/primitives';
import { IconChevronDown, IconChevronRight, IconClose, IconImport } from '../shell/icons';
import { parseCurlCommand } from './curl/parseCurl';
import { detectImportFormat, type ImportFormat } from './detectFormat';
import { importFormatBadges } from './formatBadges';
import { DEFAULT_IMPORT_OPTIONS, type ImportOptions } from './openapi/importOpenApi';
import { detectImportFormatOffThread } from './openapi/openApiWorkerClient';
import { detectOwnExportKind } from './ownFormat';
import { forgetParsedDocument } from './parseDocument';
import { OptionRow } from './OptionRow';
import { runImportOffThread } from './runImport';

/** Larger files are refused before they are read into the page. */
export const MAX_IMPORT_FILE_BYTES = 100 * 1024 * 1024;

/** Longer texts are detected in the import worker: parsing 13 MB here blocked the page for about a second. */
export const PAGE_DETECTION_MAX_CHARS = 512 * 1024;

type Tab = 'file' | 'paste';

function curlNameOf(text: string): string {
  try {
    return displayNameFromUrl(parseCurlCommand(text).url);
  } catch {
    return '';
  }
}

const collator = new Intl.Collator(undefined);

export function ImportModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const dispatch = useAppDispatch();
  const workspaceId = useAppSelector(selectActiveWorkspaceId);
  const collections = useAppSelector((state) => state.collections.collections);

  const [tab, setTab] = useState<Tab>('file');
  const [text, setText] = useState('');
  const [fileName, setFileName] = useState<string | null>(null);
  const [detected, setDetected] = useState<ImportFormat | null>(null);
  const [override, setOverride] = useState<ImportFormat | null>(null);
  const [dragging, setDragging] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [options, setOptions] = useState<ImportOptions>(DEFAULT_IMPORT_OPTIONS);
  const [curlName, setCurlName] = useState('');
  const [curlNameEdited, setCurlNameEdited] = useState(false);
  const [target, setTarget] = useState('');
  const fileInput = useRef<HTMLInputElement>(null);
  // The file the text was read from, handed to the worker instead of the text.
  const file = useRef<File | null>(null);

  const [importing, setImporting] = useState(false);
  const [detecting, setDetecting] = useState(false);
  // Each new text (and each clear) starts a new detection: a late answer for an older text is dropped.
  const detection = useRef(0);
  // Each close starts a new generation: an import still running from before it is dropped.
  const generation = useRef(0);
  const format = override ?? detected;
  const ownKind = useMemo(() => (format === 'tivoro' ? detectOwnExportKind(text) : null), [format, text]);

  const targets = useMemo(
    () =>
      collections
        .filter((c: Collection) => c.workspaceId === workspaceId)
        .map((c) => ({ id: c.id, label: c.name || c.id }))
        .sort((a, b) => collator.compare(a.label, b.label)),
    [collections, workspaceId],
  );
  const targetItems = [{ id: '', label: 'New collection' }, ...targets];

  const clearInput = () => {
    detection.current += 1;
    file.current = null;
    setDetecting(false);
    setText('');
    setFileName(null);
    setDetected(null);
    setOverride(null);
    setCurlName('');
    setCurlNameEdited(false);
    setTarget('');
    setSettingsOpen(false);
    forgetParsedDocument();
  };

  const close = () => {
    generation.current += 1;
    setImporting(false);
    clearInput();
    setTab('file');
    setOptions(DEFAULT_IMPORT_OPTIONS);
    setDragging(false);
    onClose();
  };

  const takeText = (next: string, name: string | null, from: File | null = null) => {
    file.current = from;
    forgetParsedDocument();
    setText(next);
    setFileName(name);
    setOverride(null);
    const ticket = ++detection.current;
    const take = (found: ImportFormat | null) => {
      if (ticket !== detection.current) return;
      setDetecting(false);
      setDetected(found);
      if (found === 'curl' && !curlNameEdited) setCurlName(curlNameOf(next));
    };
    if (next.trim() === '' || next.length <= PAGE_DETECTION_MAX_CHARS) {
      take(next.trim() === '' ? null : detectImportFormat(next, name));
      return;
    }
    setDetected(null);
    setDetecting(true);
    detectImportFormatOffThread(next, name, from).then(take, () => take(null));
  };

  const readFile = async (picked: File | undefined) => {
    if (!picked) return;
    if (picked.size > MAX_IMPORT_FILE_BYTES) {
      toast.error('The file is larger than 100 MiB and cannot be imported.', { duration: 5000 });
      return;
    }
    try {
      takeText(await picked.text(), picked.name, picked);
    } catch {
      toast.error('Failed to read the file.', { duration: 5000 });
    }
  };

  const onPick = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Cleared so that picking the same file again still reads it.
    event.target.value = '';
    void readFile(file);
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragging(false);
    void readFile(event.dataTransfer.files?.[0]);
  };

  const chooseBadge = (id: ImportFormat) => {
    const next = id === detected ? null : id;
    setOverride(next);
    if ((next ?? detected) === 'curl' && !curlNameEdited) setCurlName(curlNameOf(text));
  };

  const doImport = async () => {
    if (importing) return;
    if (text.trim() === '') {
      toast.error('Import data cannot be empty.', { duration: 5000 });
      return;
    }
    if (!format) {
      toast.error('Could not detect format. Please select a format manually.', { duration: 5000 });
      return;
    }
    setImporting(true);
    const started = generation.current;
    try {
      const result = freezeDeep(
        await runImportOffThread({ text, format, options, workspaceId, targetCollectionId: target, curlName, file: file.current }),
      );
      if (started !== generation.current) return;
      if (result.kind === 'collection') {
        dispatch(importCollection(result.collection));
        toast.success(`Imported "${result.collection.name}".`, { duration: 3000 });
      } else {
        const name = collections.find((c) => c.id === result.collectionId)?.name || 'selected collection';
        if (result.kind === 'request') {
          dispatch(addRequestToCollection({ collectionId: result.collectionId, request: result.request }));
          toast.success(`Imported request into "${name}".`, { duration: 3000 });
        } else {
          dispatch(addFolderTreeToCollection({ collectionId: result.collectionId, folder: result.folder }));
          toast.success(`Imported folder into "${name}".`, { duration: 3000 });
        }
      }
      close();
    } catch (error) {
      if (started !== generation.current) return;
      const message = error instanceof Error ? error.message : String(error);
      if (message === 'Unsupported import format.') toast.error(message, { duration: 5000 });
      else toast.error('Import failed: ' + message, { duration: 5000 });
    } finally {
      if (started === generation.current) setImporting(false);
    }
  };

  if (!isOpen) return null;
  const badge = importFormatBadges.find((b) => b.id === format);

  return (
    <ModalFrame onClose={close} ariaLabel="Import" className="tv-import">
      <div className="tv-import-head">
        <div>
          <div className="tv-import-title">Import</div>
          <div className="tv-import-subtitle">Upload a file or paste content to import into your workspace</div>
        </div>
        <button type="button" className="tv-icon-button" aria-label="Close import modal" onClick={close}>
          <IconClose size={14} />
        </button>
      </div>

      <div className="tv-import-tabs" role="tablist">
        {(['file', 'paste'] as const).map((id) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={tab === id ? 'tv-import-tab tv-import-tab-active' : 'tv-import-tab'}
            onClick={() => setTab(id)}
          >
            {id === 'file' ? 'Upload file' : 'Paste text'}
          </button>
        ))}
      </div>

      {tab === 'file' ? (
        <div
          className={dragging ? 'tv-import-drop tv-import-drop-over' : 'tv-import-drop'}
          data-testid="import-drop-zone"
          role="button"
          tabIndex={0}
          onClick={() => fileInput.current?.click()}
          onKeyDown={(event) => {
            if (event.key === 'Enter' || event.key === ' ') fileInput.current?.click();
          }}
          onDragOver={(event) => {
            event.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={onDrop}
        >
          <IconImport size={20} />
          {fileName !== null ? (
            <>
              <div className="tv-import-drop-main">{fileName}</div>
              <div className="tv-import-drop-sub">{(text.length / 1024).toFixed(1)} KB · Click to replace</div>
            </>
          ) : (
            <>
              <div className="tv-import-drop-main">{dragging ? 'Drop it here' : 'Drop a file or click to browse'}</div>
              <div className="tv-import-drop-sub">Import from cURL, Open API, Postman export or Tivoro export files.</div>
            </>
          )}
          <input
            ref={fileInput}
            type="file"
            accept=".json,.yaml,.yml"
            hidden
            data-testid="import-file-input"
            onChange={onPick}
          />
        </div>
      ) : (
        <textarea
          className="tv-input tv-import-text"
          aria-label="Import text"
          placeholder="Paste OpenAPI spec, Postman collection JSON, cURL command, or Tivoro export…"
          spellCheck={false}
          value={text}
          onChange={(event) => takeText(event.target.value, null)}
        />
      )}

      {text !== '' && !detecting && (
        <>
          <div className="tv-import-banner" data-testid="import-format-banner">
            <span>
              {badge ? `${badge.label} detected` : 'Format not detected — select manually'}
              {override && <span className="tv-import-overridden">overridden</span>}
            </span>
            <div className="tv-import-badges">
              {importFormatBadges.map(({ id, label, subLabel, color, Icon }) => (
                <button
                  key={id}
                  type="button"
                  aria-pressed={format === id}
                  className={format === id ? 'tv-import-badge tv-import-badge-active' : 'tv-import-badge'}
                  style={{ ['--badge-color' as string]: color }}
                  onClick={() => chooseBadge(id)}
                >
                  <Icon size={14} />
                  <span className="tv-import-badge-label">{label}</span>
                  <span className="tv-import-badge-sub">{subLabel}</span>
                </button>
              ))}
            </div>
          </div>

          {format === 'openapi' && (
            <div className="tv-import-block">
              <button type="button" className="tv-import-block-toggle" onClick={() => setSettingsOpen((v) => !v)}>
                {settingsOpen ? <IconChevronDown size={12} /> : <IconChevronRight size={12} />} Import settings
              </button>
              {settingsOpen && (
                <>
                  <OptionRow title="Request naming" hint="How requests are named in the collection">
                    <CustomSelect
                      items={[
                        { id: 'url', label: 'URL path' },
                        { id: 'fallback', label: 'Summary / operationId' },
                      ]}
                      value={options.requestNaming}
                      onChange={(id) => id && setOptions({ ...options, requestNaming: id as ImportOptions['requestNaming'] })}
                    />
                  </OptionRow>
                  <OptionRow title="Folder organization" hint="How requests are grouped into folders">
                    <CustomSelect
                      items={[
                        { id: 'flat', label: 'Flat list' },
                        { id: 'paths', label: 'By path segments' },
                        { id: 'tags', label: 'By tags' },
                      ]}
                      value={options.folderOrganization}
                      onChange={(id) =>
                        id && setOptions({ ...options, folderOrganization: id as ImportOptions['folderOrganization'] })
                      }
                    />
                  </OptionRow>
                </>
              )}
            </div>
          )}

          {format === 'curl' && (
            <div className="tv-import-block">
              <div className="tv-import-block-title">Request options</div>
              <OptionRow title="Request name" hint="Edit before importing">
                <input
                  className="tv-input"
                  aria-label="Request name"
                  placeholder="Request name"
                  value={curlName}
                  onChange={(event) => {
                    setCurlName(event.target.value);
                    setCurlNameEdited(true);
                  }}
                />
              </OptionRow>
              <OptionRow title="Target collection" hint="Add to existing or create new">
                <CustomSelect items={targetItems} value={target} onChange={(id) => setTarget(id ?? '')} />
              </OptionRow>
            </div>
          )}

          {format === 'tivoro' && (ownKind === 'folder' || ownKind === 'request') && (
            <div className="tv-import-block">
              <div className="tv-import-block-title">Import destination</div>
              <OptionRow title="Target collection" hint={'Where to import this ' + ownKind}>
                <CustomSelect items={targetItems} value={target} onChange={(id) => setTarget(id ?? '')} />
              </OptionRow>
            </div>
          )}
        </>
      )}

      <div className="tv-dialog-actions tv-import-actions">
        <button type="button" className="tv-button" onClick={clearInput}>
          Clear
        </button>
        <span className="tv-import-spacer" />
        <button type="button" className="tv-button" onClick={close}>
          Cancel
        </button>
        <button type="button" className="tv-button tv-button-primary" disabled={text === '' || !format || importing} aria-busy={importing} onClick={() => void doImport()}>
          Import
        </button>
      </div>
    </ModalFrame>
  );
}
