// Walking the folders a program wrote, for scans of what it left on disk.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

/** Every file under `dir` (skipping `skip` names), with its path. */
export function* filesUnder(dir, skip = new Set()) {
  let names;
  try {
    names = readdirSync(dir);
  } catch {
    return;
  }
  for (const name of names) {
    if (skip.has(name)) continue;
    const path = join(dir, name);
    let info;
    try {
      info = statSync(path);
    } catch {
      continue;
    }
    if (info.isDirectory()) yield* filesUnder(path, skip);
    else if (info.isFile() && info.size < 64 * 1024 * 1024) yield path;
  }
}

/** The forms a value may be written in: as typed, as UTF-16LE, as base64 and percent-encoded. */
export function encodedForms(value) {
  return [
    ['utf8', Buffer.from(value, 'utf8')],
    ['utf16le', Buffer.from(value, 'utf16le')],
    ['base64', Buffer.from(Buffer.from(value, 'utf8').toString('base64').replace(/=+$/, ''))],
    ['percent', Buffer.from(encodeURIComponent(value))],
  ];
}

/** "name (form) in path" for every named value found in any form in any of the files. */
export function findInFiles(paths, named) {
  const hits = [];
  for (const path of paths) {
    let bytes;
    try {
      bytes = readFileSync(path);
    } catch {
      continue;
    }
    for (const [name, value] of named) {
      for (const [form, needle] of encodedForms(value)) if (bytes.includes(needle)) hits.push(`${name} (${form}) in ${path}`);
    }
  }
  return hits;
}
