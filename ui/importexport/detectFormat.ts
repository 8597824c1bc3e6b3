// Which importer a text belongs to. A JSON text is parsed here once and the
// value handed on, so the importer does not parse 13 MB twice.
import { parseJson, rememberParsedDocument } from './parseDocument';

export type ImportFormat = 'openapi' | 'postman' | 'curl' | 'tivoro';

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function formatOfJson(value: unknown): ImportFormat | null {
  if (!isObject(value)) return null;
  const info = value.info;
  if (isObject(info) && typeof info.schema === 'string' && info.schema.includes('postman')) return 'postman';
  if (info !== undefined && info !== null && Array.isArray(value.item)) return 'postman';
  if (value.openapi || value.swagger) return 'openapi';
  if (
    value.version === 1 &&
    (value.type === 'collection' || value.type === 'folder' || value.type === 'request') &&
    (value.collection || value.folder || value.request)
  ) {
    return 'tivoro';
  }
  return null;
}

function looksLikeJson(trimmed: string): boolean {
  const first = trimmed[0];
  return first === '{' || first === '[';
}

export function detectImportFormat(text: string, fileName?: string | null): ImportFormat | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  if (looksLikeJson(trimmed)) {
    let value: unknown;
    let parsed = false;
    try {
      value = parseJson(trimmed);
      parsed = true;
    } catch {
      // Not JSON: the text rules below decide.
    }
    if (parsed) {
      rememberParsedDocument(text, value);
      const format = formatOfJson(value);
      if (format) return format;
    }
  }
  if (text.includes('openapi:') || text.includes('swagger:')) return 'openapi';
  const name = (fileName ?? '').toLowerCase();
  if (name.includes('openapi') || name.includes('swagger')) return 'openapi';
  if (/(?:^|\n)[ \t]*curl(?:[ \t\r]|$)/m.test(trimmed)) return 'curl';
  return null;
}
