// Environment colours, export files and imports: the manager's pure parts.
import { newId, timeId } from '../store/ids';
import type { Environment, Variable } from '../store/types';

export const COLOR_PRESETS = ['#6a7282', '#ef4444', '#22c55e', '#3b82f6', '#f59e0b', '#ec4899', '#14b8a6', '#8b5cf6'] as const;
export const DEFAULT_COLOR = '#6a7282';
export const DEFAULT_HUE = 200;

const hex2 = (channel: number) => Math.round(channel * 255).toString(16).padStart(2, '0');

/** The colour of full saturation and value at a hue in degrees. */
export function hueToHex(hue: number): string {
  const h = ((hue % 360) + 360) % 360;
  const i = Math.floor(h / 60);
  const f = h / 60 - i;
  const channels: [number, number, number][] = [
    [1, f, 0],
    [1 - f, 1, 0],
    [0, 1, f],
    [0, 1 - f, 1],
    [f, 0, 1],
    [1, 0, 1 - f],
  ];
  return `#${channels[i].map(hex2).join('')}`;
}

/** The rounded standard hue of a "#rrggbb" colour; 0 for greys, 360 read as 0. */
export function hexToHue(hex: string | undefined): number {
  const match = /^#([0-9a-f]{6})$/i.exec(hex ?? '');
  if (!match) return DEFAULT_HUE;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(match[1].slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const delta = max - Math.min(r, g, b);
  if (delta === 0) return 0;
  let hue: number;
  if (max === r) hue = ((g - b) / delta) % 6;
  else if (max === g) hue = (b - r) / delta + 2;
  else hue = (r - g) / delta + 4;
  const degrees = Math.round(hue * 60);
  return ((degrees % 360) + 360) % 360;
}

export function exportFileName(name: string): string {
  return `${name.replace(/[^A-Za-z0-9_-]/g, '_').toLowerCase()}.environment.json`;
}

export function environmentExportText(environment: Environment, now: Date = new Date()): string {
  return JSON.stringify(
    {
      id: environment.id,
      name: environment.name,
      values: (environment.variables ?? []).map((v) => ({
        key: v.key,
        value: v.type === 'secret' ? '' : v.value,
        type: v.type ?? 'default',
        enabled: v.enabled !== false,
      })),
      color: environment.color ?? null,
      _tivoro_variable_scope: 'environment',
      _tivoro_exported_at: now.toISOString(),
      _tivoro_exported_using: 'Tivoro',
    },
    null,
    2,
  );
}

/** The name itself when free, else " (Imported)", then " (Imported 1)", " (Imported 2)"… */
export function importedName(name: string, taken: Iterable<string>): string {
  const names = new Set(taken);
  if (!names.has(name)) return name;
  if (!names.has(`${name} (Imported)`)) return `${name} (Imported)`;
  for (let n = 1; ; n += 1) if (!names.has(`${name} (Imported ${n})`)) return `${name} (Imported ${n})`;
}

export class InvalidEnvironmentFile extends Error {}

/** A new environment from an export file's text; throws InvalidEnvironmentFile for a foreign file. */
export function environmentFromFile(text: string, takenNames: Iterable<string>, workspaceId: string): Environment {
  const file = JSON.parse(text) as Record<string, unknown> | null;
  if (!file || typeof file !== 'object' || file._tivoro_variable_scope !== 'environment') throw new InvalidEnvironmentFile();
  const name = importedName(typeof file.name === 'string' && file.name ? file.name : 'Imported Environment', takenNames);
  const values = Array.isArray(file.values) ? file.values : [];
  const variables: Variable[] = values
    .filter((v): v is Record<string, unknown> => !!v && typeof v === 'object')
    .map((v) => ({
      id: newId(),
      key: typeof v.key === 'string' ? v.key : '',
      value: typeof v.value === 'string' ? v.value : '',
      type: (typeof v.type === 'string' ? v.type : 'text') as Variable['type'],
      enabled: v.enabled !== false,
    }));
  const environment: Environment = { id: timeId('env-'), name, variables, workspaceId };
  if (typeof file.color === 'string' && file.color) environment.color = file.color;
  return environment;
}
