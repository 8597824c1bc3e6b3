import { useRef, useState } from 'react';
import { CustomSelect, NumberWithUnit, type CustomSelectOption } from '../../shell/primitives';
import { parseDataFile, type DataFileParseResult } from '../dataFiles';
import { DEFAULT_RUN_OPTIONS, type DataFileInfo, type RunOptions } from '../types';
import { DataPreviewModal } from './DataPreviewModal';

export type RunSettings = Pick<RunOptions, 'delayMs' | 'retryCount' | 'retryDelayMs' | 'stopOnFailure'>;

export interface RunConfigBarProps {
  collections: CustomSelectOption[];
  environments: CustomSelectOption[];
  collectionId: string | null;
  environmentId: string | null;
  onCollectionChange: (id: string | null) => void;
  onEnvironmentChange: (id: string | null) => void;
  onRun: (settings: RunSettings, rows: Record<string, string>[]) => void;
  onStop: () => void;
  running: boolean;
  selectedCount: number;
  totalCount: number;
  sequenceShown: boolean;
  onToggleSequence: () => void;
  onDataFileChange: (rows: Record<string, string>[], info: DataFileInfo | null) => void;
}

export function RunConfigBar(props: RunConfigBarProps) {
  const { running, collectionId, selectedCount, totalCount } = props;
  const [settings, setSettings] = useState<RunSettings>({ ...DEFAULT_RUN_OPTIONS });
  const [parsed, setParsed] = useState<DataFileParseResult | null>(null);
  const [previewOpen, setPreviewOpen] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const set = (patch: Partial<RunSettings>) => setSettings((current) => ({ ...current, ...patch }));

  const onFile = async (file: File | undefined) => {
    if (!file) return;
    const text = await file.text();
    const result = parseDataFile(file.name, text);
    setParsed(result);
    props.onDataFileChange(result.rows, { name: file.name, rowCount: result.rows.length, format: result.format });
    // The same file may be chosen again after an edit.
    if (fileInput.current) fileInput.current.value = '';
  };
  const clear = () => {
    setParsed(null);
    setPreviewOpen(false);
    props.onDataFileChange([], null);
  };
  const canRun = !!collectionId && selectedCount > 0;

  return (
    <div className="tv-runner-config" data-testid="run-config-bar">
      <div className="tv-runner-config-line">
        <div className="tv-runner-field">
          <span>Collection</span>
          <CustomSelect items={props.collections} value={collectionId} onChange={props.onCollectionChange} placeholder="Select collection…" searchable disabled={running} />
        </div>
        <div className="tv-runner-field">
          <span>Environment</span>
          <CustomSelect
            items={props.environments}
            value={props.environmentId}
            onChange={props.onEnvironmentChange}
            placeholder="Select environment..."
            includeNullOptionLabel="No environment"
            searchable
            disabled={running}
          />
        </div>
        <label className="tv-runner-field">
          <span>Delay</span>
          <NumberWithUnit value={settings.delayMs} onChange={(delayMs) => set({ delayMs })} unit="ms" min={0} max={60000} step={100} ariaLabel="Delay between requests" disabled={running} />
        </label>
        <label className="tv-runner-field">
          <span>Retries</span>
          <NumberWithUnit value={settings.retryCount} onChange={(retryCount) => set({ retryCount })} unit="times" min={0} max={10} step={1} ariaLabel="Retry attempts" disabled={running} />
        </label>
        <label className={settings.retryCount === 0 ? 'tv-runner-field tv-runner-dim' : 'tv-runner-field'}>
          <span>Retry delay</span>
          <NumberWithUnit
            value={settings.retryDelayMs}
            onChange={(retryDelayMs) => set({ retryDelayMs })}
            unit="ms"
            min={0}
            max={30000}
            step={500}
            ariaLabel="Delay between retries"
            disabled={running || settings.retryCount === 0}
          />
        </label>
        <button
          type="button"
          className={props.sequenceShown ? 'tv-runner-button tv-runner-toggle-on' : 'tv-runner-button'}
          onClick={props.onToggleSequence}
          disabled={!collectionId || running}
          data-testid="runner-sequence-toggle"
        >
          Sequence{totalCount > 0 ? ` ${selectedCount}/${totalCount}` : ''}
        </button>
        {running ? (
          <button type="button" className="tv-runner-button tv-runner-stop" onClick={props.onStop} data-testid="runner-stop">
            Stop
          </button>
        ) : (
          <button
            type="button"
            className="tv-runner-button tv-runner-run"
            disabled={!canRun}
            onClick={() => props.onRun(settings, parsed?.rows ?? [])}
            data-testid="runner-run"
          >
            {selectedCount > 0 ? `Run (${selectedCount})` : 'Run'}
          </button>
        )}
      </div>
      {collectionId && (
        <div className="tv-runner-config-line">
          <label className="tv-runner-switch">
            <input type="checkbox" checked={settings.stopOnFailure} disabled={running} onChange={(event) => set({ stopOnFailure: event.target.checked })} />
            Stop on failure
          </label>
          {parsed ? (
            <span className="tv-runner-data">
              <span data-testid="runner-rows-loaded">{parsed.rows.length} rows loaded</span>
              <button type="button" className="tv-runner-button" onClick={() => setPreviewOpen(true)}>
                Preview
              </button>
              <button type="button" className="tv-runner-button" onClick={clear} disabled={running}>
                Clear
              </button>
            </span>
          ) : (
            <label className={running ? 'tv-runner-button tv-runner-dim' : 'tv-runner-button'} data-testid="runner-upload-data">
              Upload data file
              <input
                id="runner-data-file-input"
                ref={fileInput}
                type="file"
                accept=".csv,.json"
                hidden
                disabled={running}
                onChange={(event) => void onFile(event.target.files?.[0])}
              />
            </label>
          )}
        </div>
      )}
      {previewOpen && parsed && <DataPreviewModal result={parsed} onClose={() => setPreviewOpen(false)} />}
    </div>
  );
}
