import { useEffect, useMemo, useRef, useState } from 'react';
import type { Collection } from '../store/types';
import { computeDocsReadiness, readinessTone } from './docsModel';

export function DocsReadinessBadge({ collection }: { collection: Collection }) {
  // The score walks every endpoint: it is worked out again when a part it reads changes, not on a rename.
  const { description, auth, variables, requests, folders } = collection;
  const { items, pct } = useMemo(
    () => computeDocsReadiness({ description, auth, variables, requests, folders }),
    [description, auth, variables, requests, folders],
  );
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onDown);
    return () => document.removeEventListener('pointerdown', onDown);
  }, [open]);
  const tone = readinessTone(pct);
  const failing = items.filter((item) => !item.ok);
  return (
    <div className="tv-readiness" ref={ref}>
      <button type="button" className={`tv-readiness-button tv-tone-${tone}`} title="Documentation readiness" onClick={() => setOpen((o) => !o)}>
        <span className="tv-readiness-dot" aria-hidden="true" />
        <span>{pct}%</span> ready
      </button>
      {open && (
        <div className="tv-readiness-popover" role="dialog" aria-label="Documentation Readiness">
          <div className="tv-readiness-head">
            <strong>Documentation Readiness</strong>
            <span className={`tv-tone-${tone}`}>{pct}%</span>
            <button type="button" aria-label="Close" title="Close" onClick={() => setOpen(false)}>×</button>
          </div>
          {pct === 100 ? (
            <p>All checks passed — ready to publish.</p>
          ) : (
            <ul className="tv-readiness-failing">
              {failing.map((item) => (
                <li key={item.label}>
                  <strong>{item.label}</strong>
                  <div className="tv-docs-muted">{item.hint}</div>
                </li>
              ))}
            </ul>
          )}
          <div className="tv-readiness-chips">
            {items.filter((item) => item.ok).map((item) => (
              <span key={item.label} className="tv-readiness-chip">✓ {item.label}</span>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
