import { useMemo, useState } from 'react';
import { toast } from 'sonner';
import { CodeEditor } from '../editor/CodeEditor';
import { generateCodeSnippets } from '../importexport/snippets/generators';
import { CustomSelect } from '../shell/primitives/CustomSelect';
import { IconCopy } from '../shell/icons';
import type { Request } from '../store/types';

function snippetLanguage(language: string): string {
  if (language === 'JavaScript' || language === 'Node') return 'js';
  if (language === 'Python') return 'python';
  if (language === 'Java') return 'java';
  return 'text';
}

/** The example's request as code, without environment or automatic headers. */
export function CodeSnippetPanel({ request }: { request: Request }) {
  const snippets = useMemo(() => {
    try {
      return generateCodeSnippets({ request, includesAutoHeader: false });
    } catch {
      return [];
    }
  }, [request]);
  const [index, setIndex] = useState(0);
  if (snippets.length === 0) return null;
  const chosen = snippets[Math.min(index, snippets.length - 1)];
  const items = snippets.map((s, i) => ({
    id: String(i),
    label: s.variant && s.variant !== s.language ? `${s.language} · ${s.variant}` : s.language,
  }));
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(chosen.code);
      toast.success('Copied');
    } catch {
      toast.error('Could not copy the code.');
    }
  };
  return (
    <div className="tv-snippet">
      <div className="tv-snippet-head">
        <CustomSelect items={items} value={String(Math.min(index, snippets.length - 1))} onChange={(id) => setIndex(Number(id ?? 0))} />
        <button type="button" className="tv-md-action" title="Copy code" aria-label="Copy code" onClick={() => void copy()}>
          <IconCopy size={14} />
        </button>
      </div>
      <CodeEditor value={chosen.code} readOnly language={snippetLanguage(chosen.language)} height="200px" />
    </div>
  );
}
