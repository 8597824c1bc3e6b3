import { memo, useEffect, useRef, useState } from 'react';
import { MethodIcon } from '../../shell/primitives/MethodIcon';
import { useEscapeLayer } from '../../shell/primitives/escapeStack';
import { HttpMethodValues, type HttpMethod } from '../../store/types';

export const HTTP_METHOD_LIST: readonly HttpMethod[] = HttpMethodValues;

function MethodPickerInner({ method, onChange }: { method: HttpMethod; onChange: (method: HttpMethod) => void }) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const wrapRef = useRef<HTMLDivElement>(null);
  useEscapeLayer(open, () => setOpen(false));

  const toggle = () => {
    if (!open) setHighlight(Math.max(0, HTTP_METHOD_LIST.indexOf(method)));
    setOpen((o) => !o);
  };
  const pick = (next: HttpMethod) => {
    setOpen(false);
    if (next !== method) onChange(next);
  };

  const latest = useRef({ highlight, pick });
  latest.current = { highlight, pick };
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      const count = HTTP_METHOD_LIST.length;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const delta = event.key === 'ArrowDown' ? 1 : -1;
        setHighlight((h) => (h + delta + count) % count);
      } else if (event.key === 'Enter') {
        event.preventDefault();
        latest.current.pick(HTTP_METHOD_LIST[latest.current.highlight]);
      }
    };
    const onDown = (event: MouseEvent) => {
      if (!wrapRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
    };
  }, [open]);

  return (
    <div ref={wrapRef} className="tv-method-picker">
      <button
        type="button"
        className="tv-method-button"
        aria-label={`HTTP method: ${method}`}
        aria-haspopup="listbox"
        aria-expanded={open}
        data-testid="method-picker"
        data-method={method}
        onClick={toggle}
      >
        <MethodIcon method={method} size={12} />
        <span className="tv-chevron" aria-hidden="true">
          ▾
        </span>
      </button>
      {open && (
        <div className="tv-method-menu" role="listbox" aria-label="HTTP method">
          {HTTP_METHOD_LIST.map((m, index) => (
            <div
              key={m}
              role="option"
              aria-label={m}
              aria-selected={m === method}
              className={`tv-method-option${index === highlight ? ' tv-method-option-active' : ''}`}
              data-testid={`method-option-${m}`}
              onMouseEnter={() => setHighlight(index)}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => pick(m)}
            >
              {/* The badge spells the method; its name is the option's label. */}
              <MethodIcon method={m} size={11} />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export const MethodPicker = memo(MethodPickerInner);
