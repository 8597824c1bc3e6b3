// A request of a tab as code in one of eight languages, ready to copy.
import '../importModal.css';
import { useEffect, useMemo, useState } from 'react';
import { toast } from 'sonner';
import { CodeEditor } from '../../editor/CodeEditor';
import { CustomSelect, ModalFrame } from '../../shell/primitives';
import { IconClose, IconCopy } from '../../shell/icons';
import { useAppSelector } from '../../store/hooks';
import { findCollectionOfRequest, resolveInheritedAuth } from '../../store/tree';
import type { Environment, Request } from '../../store/types';
import { generateCodeSnippets, type CodeSnippet } from './generators';

export const snippetValue = (s: CodeSnippet) => `${s.language}-${s.variant}`.toLowerCase();

function editorLanguage(language: string): string {
  if (language === 'JavaScript' || language === 'Node') return 'js';
  if (language === 'Python') return 'python';
  if (language === 'Java') return 'java';
  return 'text';
}

export interface CodeSnippetDialogProps {
  visible: boolean;
  onClose: () => void;
  request: Request;
  activeEnvironment: Environment | null;
}

export function CodeSnippetDialog({ visible, onClose, request, activeEnvironment }: CodeSnippetDialogProps) {
  const settings = useAppSelector((state) => state.settings);
  const collections = useAppSelector((state) => state.collections.collections);
  const autoDefault = !!(settings.sendNoCacheHeader || settings.sendUuidTokenHeader);
  const [includeAuto, setIncludeAuto] = useState(autoDefault);
  const [chosen, setChosen] = useState<string | null>(null);

  useEffect(() => {
    if (visible) setIncludeAuto(autoDefault);
    // Only at each opening: a later settings change leaves the user's choice alone.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible]);

  // The owning collection's variables and inherited auth, as Send uses them.
  const snippets = useMemo(() => {
    const collection = findCollectionOfRequest(collections, request.id);
    return generateCodeSnippets({
      request: resolveInheritedAuth(request, collections),
      env: activeEnvironment,
      collectionVars: collection?.variables ?? null,
      includesAutoHeader: includeAuto,
    });
  }, [request, activeEnvironment, collections, includeAuto]);

  const items = snippets.map((s) => ({ id: snippetValue(s), label: `${s.language} - ${s.variant}` }));
  const current = snippets.find((s) => snippetValue(s) === chosen) ?? snippets[0];

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(current?.code ?? '');
      toast.success('Code snippet copied to clipboard');
    } catch {
      toast.error('Failed to copy to clipboard');
    }
  };

  if (!visible) return null;
  return (
    <ModalFrame onClose={onClose} ariaLabel="Code Snippet" className="tv-import tv-snippet">
      <div className="tv-import-head">
        <div className="tv-import-title">Code Snippet</div>
        <button type="button" className="tv-icon-button" aria-label="Close" onClick={onClose}>
          <IconClose size={14} />
        </button>
      </div>
      <div className="tv-import-option">
        <div className="tv-import-option-control" data-testid="snippet-select">
          <CustomSelect
            items={items}
            value={current ? snippetValue(current) : null}
            onChange={(id) => setChosen(id)}
            placeholder="Select code snippet language"
          />
        </div>
        <label className="tv-check">
          <input type="checkbox" checked={includeAuto} onChange={(event) => setIncludeAuto(event.target.checked)} />
          Include auto-generated headers
        </label>
      </div>
      <CodeEditor
        value={current?.code ?? ''}
        readOnly
        height="300px"
        language={editorLanguage(current?.language ?? '')}
        testId="snippet-code"
        ariaLabel="Code snippet"
      />
      <div className="tv-dialog-actions tv-import-actions">
        <button type="button" className="tv-button" onClick={() => void copy()} aria-label="Copy code snippet">
          <IconCopy size={13} /> Copy code snippet
        </button>
        <span className="tv-import-spacer" />
        <button type="button" className="tv-button" onClick={onClose}>
          Close
        </button>
      </div>
    </ModalFrame>
  );
}

/** The dialog for a tab's request and the active environment. */
export default function CodeSnippetForTab({ tabId, onClose }: { tabId: string; onClose: () => void }) {
  const request = useAppSelector((state) => state.tabs.tabsById[tabId]?.request);
  const environment = useAppSelector((state) => {
    const id = state.environments.activeEnvironmentId;
    return id ? (state.environments.environments.find((e) => e.id === id) ?? null) : null;
  });
  if (!request) return null;
  return <CodeSnippetDialog visible onClose={onClose} request={request} activeEnvironment={environment} />;
}
