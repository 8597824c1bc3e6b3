import { current, isDraft } from '@reduxjs/toolkit';

/** A deep copy that also works on the working copies reducers edit. */
export function deepCopy<T>(value: T): T {
  if (value === undefined || value === null) return value;
  return structuredClone(isDraft(value) ? (current(value as never) as T) : value);
}
