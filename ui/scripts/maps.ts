// Variable maps without a prototype: "constructor" or "toString" are only
// what a script or the user set, and "__proto__" is a plain name.

export type BareMap = Record<string, unknown>;

export function bareMap(): BareMap {
  return Object.create(null) as BareMap;
}

export function hasOwn(map: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(map, key);
}

/** Sets an own, enumerable key; plain assignment of "__proto__" would change a prototype instead. */
export function defineEntry(map: object, key: string, value: unknown): void {
  Object.defineProperty(map, key, { value, enumerable: true, writable: true, configurable: true });
}

/** A prototype-less copy of the own enumerable keys of source. */
export function copyToBareMap(source: unknown): BareMap {
  const out = bareMap();
  if (!source || typeof source !== 'object') return out;
  for (const key of Object.keys(source)) defineEntry(out, key, (source as BareMap)[key]);
  return out;
}

/** Copies every own key of source into target, "__proto__" included. */
export function copyEntriesInto(target: object, source: unknown): void {
  if (!source || typeof source !== 'object') return;
  for (const key of Object.keys(source)) defineEntry(target, key, (source as BareMap)[key]);
}

export function getEntry(map: BareMap, key: unknown): unknown {
  const name = String(key);
  return hasOwn(map, name) ? map[name] : undefined;
}
