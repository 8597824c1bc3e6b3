import { useEffect, useRef, useState } from 'react';
import headerDescriptionsUrl from '../../assets/http-headers.json?url';
import { Tooltip } from '../../editor/Tooltip';
import type { ResponseHeaders } from '../../store/types';
import { IconInfo } from '../icons';
import { IconCheck, IconCopy } from '../../shell/icons';
import { headerLines, headerValueText } from './headerText';

export const COPIED_MS = 1500;

/** Descriptions keyed by lower-cased header name; empty until (and unless) the data file loads. */
export function useHeaderDescriptions(): Record<string, string> {
  const [descriptions, setDescriptions] = useState<Record<string, string>>({});
  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const answer = await fetch(headerDescriptionsUrl);
        if (!answer.ok) return;
        const data = (await answer.json()) as Record<string, unknown>;
        const entries: Record<string, string> = {};
        for (const [name, text] of Object.entries(data ?? {})) if (typeof text === 'string') entries[name.toLowerCase()] = text;
        if (live) setDescriptions(entries);
      } catch {
        // The table works without descriptions.
      }
    })();
    return () => {
      live = false;
    };
  }, []);
  return descriptions;
}

/** "Copied" for a while after each copy; a new copy restarts the time. */
export function useCopiedFlag(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const copy = (text: string) => {
    void (async () => {
      try {
        await navigator.clipboard.writeText(text);
      } catch {
        return;
      }
      if (timer.current) clearTimeout(timer.current);
      setCopied(true);
      timer.current = setTimeout(() => setCopied(false), COPIED_MS);
    })();
  };
  return [copied, copy];
}

export function HeadersTable({ headers }: { headers: ResponseHeaders | Record<string, unknown> | null | undefined }) {
  const descriptions = useHeaderDescriptions();
  const [copied, copy] = useCopiedFlag();
  const rows = Object.entries(headers ?? {}).map(([name, value]) => ({
    name,
    value: headerValueText(value),
    description: descriptions[name.toLowerCase()],
  }));
  if (rows.length === 0) return <div className="tv-resp-empty-note">No headers.</div>;
  return (
    <table className="tv-resp-table" data-testid="headers-table">
      <thead>
        <tr>
          <th style={{ width: '28%' }}>Header</th>
          <th>
            <span className="tv-resp-split">
              <span>Value</span>
              <button type="button" className="tv-resp-text-button" title="Copy all headers" onClick={() => copy(headerLines(headers as Record<string, unknown>))}>
                {copied ? <IconCheck size={12} /> : <IconCopy size={12} />}
                {copied ? 'Copied' : 'Copy'}
              </button>
            </span>
          </th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row, index) => (
          <tr key={`${row.name}-${index}`}>
            <td className="tv-resp-header-name" title={row.description ?? row.name}>
              <span>{row.name}</span>
              {row.description && (
                <Tooltip content={row.description} placement="right">
                  <button type="button" className="tv-resp-info-button" aria-label={`Info about ${row.name}`}>
                    <IconInfo size={12} />
                  </button>
                </Tooltip>
              )}
            </td>
            <td className="tv-resp-header-value" title={row.value}>
              {row.value}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
