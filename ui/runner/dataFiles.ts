// Data files for collection runs: CSV (RFC 4180 records, a quoted field may
// span lines) and JSON arrays of objects. Parsing never throws; each problem
// is an entry in `errors`.

export interface DataFileError {
  rowIndex: number;
  message: string;
}

export interface DataFileParseResult {
  headers: string[];
  rows: Record<string, string>[];
  errors: DataFileError[];
  format: 'csv' | 'json';
  /** CSV only: the line each row starts on, so a preview can mark the rows an error is about. */
  rowLines?: number[];
}

export const DATA_PREVIEW_PAGE_SIZE = 50;

interface CsvRecord {
  fields: string[];
  /** The 0-based line the record starts on. */
  line: number;
  blank: boolean;
}

function readCsvRecords(text: string): CsvRecord[] {
  const records: CsvRecord[] = [];
  let line = 0;
  let i = 0;
  const n = text.length;
  const atLineEnd = (at: number) => text[at] === '\n' || (text[at] === '\r' && text[at + 1] === '\n');
  while (i <= n) {
    const start = line;
    const fields: string[] = [];
    let quotedAny = false;
    for (;;) {
      let field = '';
      if (text[i] === '"') {
        quotedAny = true;
        i += 1;
        for (; i < n; i += 1) {
          if (text[i] === '"') {
            if (text[i + 1] === '"') {
              field += '"';
              i += 1;
              continue;
            }
            i += 1;
            break;
          }
          if (text[i] === '\n') line += 1;
          field += text[i];
        }
        fields.push(field);
        if (i < n && text[i] === ',') {
          i += 1;
          continue;
        }
        if (i >= n || atLineEnd(i)) break;
        // Text after a closing quote is a field of its own.
        continue;
      }
      while (i < n && text[i] !== ',' && !atLineEnd(i)) field += text[i++];
      fields.push(field);
      if (i < n && text[i] === ',') {
        i += 1;
        continue;
      }
      break;
    }
    records.push({ fields, line: start, blank: !quotedAny && fields.length === 1 && fields[0]!.trim() === '' });
    if (i >= n) break;
    i += text[i] === '\r' ? 2 : 1;
    line += 1;
  }
  return records;
}

/** The fields of one line. */
export function parseCsvLine(text: string): string[] {
  return readCsvRecords(text)[0]?.fields ?? [''];
}

export function parseCsvData(input: string): DataFileParseResult {
  const text = input.charCodeAt(0) === 0xfeff ? input.slice(1) : input;
  const records = readCsvRecords(text);
  const headerIndex = records.findIndex((record) => !record.blank);
  if (headerIndex < 0) return { headers: [], rows: [], errors: [{ rowIndex: 0, message: 'Empty CSV file' }], format: 'csv' };
  const headerRecord = records[headerIndex]!;
  const headers = headerRecord.fields.map((field) => field.trim());
  if (headers.every((header) => header === '')) {
    return { headers: [], rows: [], errors: [{ rowIndex: headerRecord.line, message: 'No headers found' }], format: 'csv' };
  }
  const rows: Record<string, string>[] = [];
  const rowLines: number[] = [];
  const errors: DataFileError[] = [];
  for (const record of records.slice(headerIndex + 1)) {
    if (record.blank) continue;
    rowLines.push(record.line);
    if (record.fields.length !== headers.length) {
      errors.push({ rowIndex: record.line, message: `Expected ${headers.length} columns, got ${record.fields.length}` });
    }
    const row: Record<string, string> = {};
    headers.forEach((header, index) => {
      Object.defineProperty(row, header, { value: record.fields[index] ?? '', enumerable: true, writable: true, configurable: true });
    });
    rows.push(row);
  }
  return { headers, rows, errors, format: 'csv', rowLines };
}

// Numbers are read as their written digits: a sentinel marks them through JSON.parse.
function quoteNumbers(text: string, mark: string): string {
  let out = '';
  let i = 0;
  while (i < text.length) {
    const c = text[i]!;
    if (c === '"') {
      const start = i;
      i += 1;
      while (i < text.length && text[i] !== '"') i += text[i] === '\\' ? 2 : 1;
      out += text.slice(start, i + 1);
      i += 1;
      continue;
    }
    if (c === '-' || (c >= '0' && c <= '9')) {
      const match = /^-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/.exec(text.slice(i, i + 400));
      if (match) {
        out += JSON.stringify(mark + match[0]);
        i += match[0].length;
        continue;
      }
    }
    out += c;
    i += 1;
  }
  return out;
}

function jsonTextOf(value: unknown, mark: string): string {
  if (typeof value === 'string') return value.startsWith(mark) ? value.slice(mark.length) : JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map((item) => jsonTextOf(item, mark)).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value)
      .map((key) => `${JSON.stringify(key)}:${jsonTextOf((value as Record<string, unknown>)[key], mark)}`)
      .join(',')}}`;
  }
  return JSON.stringify(value) ?? '';
}

export function parseJsonData(text: string): DataFileParseResult {
  const mark = `\u0000${Math.random().toString(36).slice(2)}:`;
  let parsed: unknown;
  try {
    JSON.parse(text);
    parsed = JSON.parse(quoteNumbers(text, mark));
  } catch (error) {
    return { headers: [], rows: [], errors: [{ rowIndex: 0, message: `Invalid JSON: ${(error as Error).message}` }], format: 'json' };
  }
  if (!Array.isArray(parsed)) return { headers: [], rows: [], errors: [{ rowIndex: 0, message: 'JSON root must be an array' }], format: 'json' };
  const headers: string[] = [];
  const seen = new Set<string>();
  const objects: Record<string, unknown>[] = [];
  const errors: DataFileError[] = [];
  parsed.forEach((item, index) => {
    if (item === null || typeof item !== 'object' || Array.isArray(item)) {
      errors.push({ rowIndex: index, message: `Row ${index} is not an object — skipped` });
      return;
    }
    for (const key of Object.keys(item)) {
      if (!seen.has(key)) {
        seen.add(key);
        headers.push(key);
      }
    }
    objects.push(item as Record<string, unknown>);
  });
  const rows = objects.map((object) => {
    const row: Record<string, string> = {};
    for (const header of headers) {
      const value = Object.prototype.hasOwnProperty.call(object, header) ? object[header] : undefined;
      let text: string;
      if (value === undefined || value === null) text = '';
      else if (typeof value === 'object') text = jsonTextOf(value, mark);
      else if (typeof value === 'string' && value.startsWith(mark)) text = value.slice(mark.length);
      else text = String(value);
      Object.defineProperty(row, header, { value: text, enumerable: true, writable: true, configurable: true });
    }
    return row;
  });
  return { headers, rows, errors, format: 'json' };
}

export function parseDataFile(fileName: string, text: string): DataFileParseResult {
  const dot = fileName.lastIndexOf('.');
  const extension = dot >= 0 ? fileName.slice(dot + 1).toLowerCase() : '';
  return extension === 'json' ? parseJsonData(text) : parseCsvData(text);
}
