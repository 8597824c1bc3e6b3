import './primitives.css';
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { IconDecrease, IconIncrease } from '../icons';

export interface NumberWithUnitProps {
  id?: string;
  value: number | null | undefined;
  onChange: (value: number) => void;
  unit?: string;
  min?: number;
  max?: number;
  step?: number;
  className?: string;
  ariaLabel?: string;
  placeholder?: string;
  disabled?: boolean;
}

export const REPEAT_DELAY_MS = 300;
export const REPEAT_INTERVAL_MS = 100;

export function clamp(value: number, min?: number, max?: number): number {
  let v = value;
  if (typeof min === 'number' && !Number.isNaN(min) && v < min) v = min;
  if (typeof max === 'number' && !Number.isNaN(max) && v > max) v = max;
  return v;
}

const NOT_NUMERIC = /[^0-9-]/g;
const HAS_NOT_NUMERIC = /[^0-9-]/;

/**
 * Reads typed text as a base-10 integer: everything but digits and "-" is
 * dropped, an optional leading "-" is taken, then digits up to the first
 * character that does not continue the number. Text without a digit at the
 * start ("", "-", "--5") is 0, so the result is always a number.
 */
export function parseTyped(text: string): number {
  const stripped = text.replace(NOT_NUMERIC, '');
  const match = /^(-?)(\d*)/.exec(stripped);
  const digits = match?.[2] ?? '';
  if (!digits) return 0;
  const n = Number.parseInt(digits, 10);
  return match?.[1] ? -n : n;
}

export function NumberWithUnit({
  id,
  value,
  onChange,
  unit = 'ms',
  min = 0,
  max,
  step = 1,
  className,
  ariaLabel = 'numeric input',
  placeholder = '',
  disabled = false,
}: NumberWithUnitProps) {
  const [hover, setHover] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);
  const latest = useRef({ value, onChange, min, max, step, disabled });
  latest.current = { value, onChange, min, max, step, disabled };
  const timers = useRef<{ delay?: ReturnType<typeof setTimeout>; repeat?: ReturnType<typeof setInterval> }>({});

  const stepBy = (direction: 1 | -1) => {
    const { value: v, onChange: change, min: lo, max: hi, step: st, disabled: off } = latest.current;
    if (off) return;
    const current = typeof v === 'number' && !Number.isNaN(v) ? v : 0;
    const next = clamp(current + direction * st, lo, hi);
    // Until the owner renders the new value, the next repeat steps from this one.
    latest.current.value = next;
    change(next);
  };

  const stopRepeat = () => {
    clearTimeout(timers.current.delay);
    clearInterval(timers.current.repeat);
    timers.current = {};
  };

  const startRepeat = (direction: 1 | -1) => {
    if (latest.current.disabled) return;
    stopRepeat();
    stepBy(direction);
    timers.current.delay = setTimeout(() => {
      timers.current.repeat = setInterval(() => stepBy(direction), REPEAT_INTERVAL_MS);
    }, REPEAT_DELAY_MS);
  };

  // A release anywhere on the page ends the repeat, even off the button.
  useEffect(() => {
    const end = () => stopRepeat();
    document.addEventListener('mouseup', end);
    document.addEventListener('touchend', end);
    return () => {
      document.removeEventListener('mouseup', end);
      document.removeEventListener('touchend', end);
      stopRepeat();
    };
  }, []);

  useEffect(() => {
    if (disabled) stopRepeat();
  }, [disabled]);

  // React's wheel listener is passive; this one must cancel the page scroll.
  useEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    const onWheel = (event: WheelEvent) => {
      if (latest.current.disabled || event.deltaY === 0) return;
      event.preventDefault();
      stepBy(event.deltaY < 0 ? 1 : -1);
    };
    input.addEventListener('wheel', onWheel, { passive: false });
    return () => input.removeEventListener('wheel', onWheel);
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      stepBy(event.key === 'ArrowUp' ? 1 : -1);
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const text = event.clipboardData.getData('text');
    if (!HAS_NOT_NUMERIC.test(text)) return;
    event.preventDefault();
    const stripped = text.replace(NOT_NUMERIC, '');
    if (stripped) onChange(clamp(parseTyped(stripped), min, max));
  };

  const shown = typeof value === 'number' && !Number.isNaN(value) ? String(value) : '0';

  const stepButton = (direction: 1 | -1) => {
    const Icon = direction === 1 ? IconIncrease : IconDecrease;
    return (
      <button
        type="button"
        tabIndex={-1}
        className="tv-number-step"
        aria-label={direction === 1 ? 'Increase value' : 'Decrease value'}
        disabled={disabled}
        onMouseDown={(event) => {
          if (event.button !== 0) return;
          event.preventDefault();
          startRepeat(direction);
        }}
        onTouchStart={(event) => {
          event.preventDefault();
          startRepeat(direction);
        }}
        onMouseLeave={stopRepeat}
      >
        <Icon size={10} />
      </button>
    );
  };

  return (
    <div
      className={['tv-number', disabled ? 'tv-number-disabled' : null, className].filter(Boolean).join(' ')}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
    >
      <input
        ref={inputRef}
        id={id}
        type="text"
        inputMode="numeric"
        className="tv-number-input"
        aria-label={ariaLabel}
        placeholder={placeholder}
        disabled={disabled}
        value={shown}
        onChange={(event) => onChange(clamp(parseTyped(event.target.value), min, max))}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
      />
      {hover && !disabled && (
        <span className="tv-number-steps">
          {stepButton(1)}
          {stepButton(-1)}
        </span>
      )}
      {unit && <span className="tv-number-unit">{unit}</span>}
    </div>
  );
}
