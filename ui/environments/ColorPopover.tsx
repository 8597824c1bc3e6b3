// Presets and a hue slider for an environment's colour; closes on a press outside or Escape.
import { useEffect, useRef } from 'react';
import { COLOR_PRESETS, hexToHue, hueToHex } from './environmentFiles';

interface Props {
  color: string | undefined;
  onChange: (color: string) => void;
  onClose: () => void;
}

export function ColorPopover({ color, onChange, onClose }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const isPreset = !!color && (COLOR_PRESETS as readonly string[]).includes(color);
  const hue = color ? hexToHue(color) : 200;

  useEffect(() => {
    const press = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) onClose();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', press);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', press);
      document.removeEventListener('keydown', key);
    };
  }, [onClose]);

  return (
    <div className="tv-env-color-popover" ref={box} role="dialog" aria-label="Change color">
      <div className="tv-env-presets">
        {COLOR_PRESETS.map((preset) => (
          <button
            key={preset}
            type="button"
            title={preset}
            className={`tv-env-swatch${preset === color ? ' tv-env-swatch-current' : ''}`}
            style={{ background: preset }}
            onClick={() => onChange(preset)}
          />
        ))}
      </div>
      <div className={`tv-env-hue${color && !isPreset ? ' tv-env-hue-current' : ''}`} style={{ background: hueToHex(hue) }} />
      <input
        type="range"
        min={0}
        max={359}
        aria-label="Color hue"
        value={hue}
        onChange={(e) => onChange(hueToHex(Number(e.target.value)))}
      />
    </div>
  );
}
