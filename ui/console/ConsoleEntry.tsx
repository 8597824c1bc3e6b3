// One console entry in its form: request line, response line, plain text or trace with sections.
import { memo, type ReactNode } from 'react';
import { IconChevronDown, IconChevronRight } from '../shell/icons';
import { useAppDispatch } from '../store/hooks';
import { setActiveTab } from '../store/slices/tabsSlice';
import type { LogEntry } from '../store/types';
import {
  entryForm,
  hasDetails,
  INLINE_BODY_LIMIT,
  LEVEL_COLORS,
  methodColor,
  networkLines,
  redirectLines,
  statusColor,
} from './consoleLines';

interface EntryProps {
  entry: LogEntry;
  /** What is open: details by entry id, sections by sectionKey. */
  open: ReadonlySet<string>;
  canViewInEditor: boolean;
  onToggle: (key: string) => void;
  /** Kept mounted, hidden, for the next entry to take over: not one of the shown entries. */
  kept?: boolean;
}

/** The key under which one section of an entry's details is open. */
export const sectionKey = (id: string, title: string) => `${id}\n${title}`;

export const ConsoleEntry = memo(function ConsoleEntry({ entry, open, canViewInEditor, onToggle, kept }: EntryProps) {
  const form = entryForm(entry);
  return (
    <div className="tv-console-entry" data-testid={kept ? undefined : 'console-entry'} data-level={entry.level}>
      <span className="tv-console-time">{entry.timestamp}</span>
      <span className="tv-console-level" style={{ color: LEVEL_COLORS[entry.level] ?? LEVEL_COLORS.TRACE }}>
        {entry.level}
      </span>
      <div className="tv-console-content">
        {form === 'request' && (
          <span>
            <span style={{ color: methodColor(entry.method) }}>{entry.method}</span> {entry.url}
          </span>
        )}
        {form === 'response' && (
          <span>
            Response{' '}
            <span style={{ color: statusColor(entry.statusCode ?? 0) }}>
              {entry.statusCode} {entry.statusText ?? ''}
            </span>
            {entry.responseTime !== undefined && ` in ${entry.responseTime}ms`}
          </span>
        )}
        {(form === 'plain' || form === 'other') && <span className="tv-console-message">{entry.message}</span>}
        {form === 'trace' && <TraceEntry entry={entry} open={open} canViewInEditor={canViewInEditor} onToggle={onToggle} />}
      </div>
    </div>
  );
});

function TraceEntry({ entry, open, canViewInEditor, onToggle }: EntryProps) {
  const details = hasDetails(entry);
  const expanded = open.has(entry.id);
  return (
    <div>
      <div className="tv-console-trace-line">
        {details && (
          <button
            type="button"
            className="tv-console-toggle"
            title={expanded ? 'Collapse details' : 'Expand details'}
            onClick={() => onToggle(entry.id)}
          >
            {expanded ? <IconChevronDown size={12} /> : <IconChevronRight size={12} />}
          </button>
        )}
        {entry.method && <span style={{ color: methodColor(entry.method) }}>{entry.method} </span>}
        <span>{entry.url ?? entry.message}</span>
        {entry.statusCode !== undefined && (
          <span>
            {' — '}
            <span style={{ color: statusColor(entry.statusCode) }}>
              {entry.statusCode} {entry.statusText ?? ''}
            </span>{' '}
            {entry.responseTime}ms
          </span>
        )}
      </div>
      {expanded && <TraceSections entry={entry} open={open} canViewInEditor={canViewInEditor} onToggle={onToggle} />}
    </div>
  );
}

type SectionProps = Omit<EntryProps, 'canViewInEditor'> & { title: string; children: () => ReactNode };

function Section({ entry, open, onToggle, title, children }: SectionProps) {
  const key = sectionKey(entry.id, title);
  const shown = open.has(key);
  return (
    <div className="tv-console-section">
      <button type="button" className="tv-console-section-head" aria-expanded={shown} onClick={() => onToggle(key)}>
        {shown ? <IconChevronDown size={11} /> : <IconChevronRight size={11} />} {title}
      </button>
      {shown && <div className="tv-console-section-body">{children()}</div>}
    </div>
  );
}

function HeaderLines({ headers }: { headers: Record<string, unknown> }) {
  return (
    <>
      {Object.keys(headers).map((name) => {
        const value = headers[name];
        return (
          <div key={name}>
            <span className="tv-console-name">{name}: </span>
            {`"${Array.isArray(value) ? value.join(', ') : String(value ?? '')}"`}
          </div>
        );
      })}
    </>
  );
}

function TraceSections({ entry, open, canViewInEditor, onToggle }: EntryProps) {
  const dispatch = useAppDispatch();
  const of = { entry, open, onToggle };
  const redirects = Array.isArray(entry.redirects) && entry.redirects.length > 0;
  const nonEmpty = (h: Record<string, unknown> | undefined): h is Record<string, unknown> => !!h && Object.keys(h).length > 0;
  const tooLarge = (entry.bodySize ?? 0) > INLINE_BODY_LIMIT;
  return (
    <div className="tv-console-sections">
      {entry.network && (
        <Section {...of} title="Network">
          {() =>
            networkLines(entry.network!).map((line, i) => (
              <div key={i} style={{ paddingLeft: line.depth * 14 }} className={line.tone ? `tv-console-${line.tone}` : undefined}>
                <span className="tv-console-name">{line.name}:</span>
                {line.value !== undefined && <span className={line.name === 'fingerprint' ? 'tv-console-wrap' : undefined}> {line.value}</span>}
              </div>
            ))
          }
        </Section>
      )}
      {redirects && <Section {...of} title="Redirects">{() => redirectLines(entry).map((line, i) => <div key={i}>{line}</div>)}</Section>}
      {nonEmpty(entry.requestHeaders) && (
        <Section {...of} title="Request Headers">{() => <HeaderLines headers={entry.requestHeaders!} />}</Section>
      )}
      {entry.requestBody !== undefined && (
        <Section {...of} title="Body">{() => <pre className="tv-console-pre">{entry.requestBody}</pre>}</Section>
      )}
      {nonEmpty(entry.responseHeaders) && (
        <Section {...of} title="Response Headers">{() => <HeaderLines headers={entry.responseHeaders!} />}</Section>
      )}
      {(entry.responseBody !== undefined || tooLarge) && (
        <Section {...of} title="Response Body">
          {() =>
            tooLarge ? (
              <div>
                Body is more than 10 KB and can only be viewed in editor.{' '}
                {canViewInEditor && (
                  <button type="button" className="tv-button tv-console-view" onClick={() => dispatch(setActiveTab(entry.requestId!))}>
                    View in editor
                  </button>
                )}
              </div>
            ) : (
              <pre className="tv-console-pre">{entry.responseBody === '' ? '<empty>' : entry.responseBody}</pre>
            )
          }
        </Section>
      )}
    </div>
  );
}
