// Build-time switches of the page, each from a build variable of its own; an
// absent variable counts as on. The shipped build has both on.
export function buildSwitch(value: unknown): boolean {
  return value === undefined || value === null || String(value).toLowerCase() === 'true';
}

export const SHOW_DATA_SECTION = buildSwitch(import.meta.env.VITE_SHOW_DATA_SETTINGS);
export const SHOW_GIT_SYNC = buildSwitch(import.meta.env.VITE_SHOW_GIT_SYNC);
