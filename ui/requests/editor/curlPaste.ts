// Pasting a cURL command into the URL field turns it into request changes.
// The cURL reader belongs to the import subsystem; it installs itself here,
// and until it does a paste is ordinary text.
import type { Request } from '../../store/types';

export interface CurlParser {
  isCurlCommand(text: string): boolean;
  parseCurlCommand(text: string): Partial<Request>;
}

let parser: CurlParser | null = null;

export function installCurlParser(next: CurlParser | null): void {
  parser = next;
}

/** The request changes of a pasted text, or null when it is no cURL command (or no reader is installed). */
export function curlChangesOf(text: string): Partial<Request> | null {
  if (!parser || !parser.isCurlCommand(text)) return null;
  return parser.parseCurlCommand(text);
}
