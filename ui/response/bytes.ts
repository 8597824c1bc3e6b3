// Bytes of a body for the Raw, Hex and Base64 views, and base64 both ways.
import { isBase64Body } from './bodyFormat';

/** Long inputs are converted in pieces of this many bytes. */
export const BYTE_PIECE = 32_768;

const HEX = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, '0'));

/** A buffer of exactly these bytes, to transfer or keep (a view of part of a larger one is copied). */
export function ownBuffer(bytes: Uint8Array): ArrayBuffer {
  return (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes.buffer : bytes.slice().buffer) as ArrayBuffer;
}

/** Whether every byte is below 0x80: such bytes are their own UTF-8 text, and valid. Read four at a time. */
export function isAscii(bytes: Uint8Array): boolean {
  const n = bytes.length;
  let i = 0;
  // Up to the first byte a 32-bit view may start at.
  const lead = Math.min(n, (4 - (bytes.byteOffset & 3)) & 3);
  for (; i < lead; i++) if (bytes[i] & 0x80) return false;
  const words = (n - i) >> 2;
  if (words > 0) {
    const view = new Uint32Array(bytes.buffer, bytes.byteOffset + i, words);
    for (let k = 0; k < words; k++) if (view[k] & 0x80808080) return false;
    i += words * 4;
  }
  for (; i < n; i++) if (bytes[i] & 0x80) return false;
  return true;
}

type FromBase64 = (text: string) => Uint8Array;

/** The engine's strict base64 decoder (it throws on anything else), where it has one. */
export function nativeBase64Decoder(): FromBase64 | null {
  const native = (Uint8Array as unknown as { fromBase64?: FromBase64 }).fromBase64;
  return typeof native === 'function' ? native : null;
}

/** Standard base64 to bytes; null when the text is not base64. */
export function base64ToBytes(text: string): Uint8Array | null {
  const native = nativeBase64Decoder();
  try {
    if (native) return native(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

/** Each byte as the character of that code. */
export function bytesToLatin1(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let at = 0; at < bytes.length; at += BYTE_PIECE) {
    pieces.push(String.fromCharCode.apply(null, bytes.subarray(at, at + BYTE_PIECE) as unknown as number[]));
  }
  return pieces.join('');
}

export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as unknown as { toBase64?: () => string }).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  return btoa(bytesToLatin1(bytes));
}

/** Two lower-case hex digits per byte, 16 bytes a line separated by spaces. */
export function bytesToHex(bytes: Uint8Array): string {
  const lines: string[] = [];
  const line: string[] = [];
  for (let at = 0; at < bytes.length; at += BYTE_PIECE) {
    const end = Math.min(bytes.length, at + BYTE_PIECE);
    for (let i = at; i < end; i += 16) {
      line.length = 0;
      const stop = Math.min(end, i + 16);
      for (let j = i; j < stop; j++) line.push(HEX[bytes[j]]);
      lines.push(line.join(' '));
    }
  }
  return lines.join('\n');
}

/** Text as UTF-8; a base64 body decoded (invalid base64 gives nothing); byte arrays as they are. */
export function bodyToBytes(source: unknown): Uint8Array | null {
  if (typeof source === 'string') return new TextEncoder().encode(source);
  if (isBase64Body(source)) return typeof source.data === 'string' ? base64ToBytes(source.data) : null;
  if (source instanceof Uint8Array) return source;
  if (source instanceof ArrayBuffer) return new Uint8Array(source);
  if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  return null;
}

export type ByteViewMode = 'hex' | 'raw' | 'base64' | string;

export function bytesAsText(bytes: Uint8Array, mode: ByteViewMode): string {
  if (mode === 'hex') return bytesToHex(bytes);
  if (mode === 'raw') return bytesToLatin1(bytes);
  return bytesToBase64(bytes);
}
