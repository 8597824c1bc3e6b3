// The text of a host answer's body, whichever of its three forms it came in:
// a text, base64 of bytes without a textual type, or a reference into the
// artifact store for bodies above the inline limit.
import { base64ToBytes } from '../response/bytes';
import { readArtifactSlices, type SliceReader } from '../response/loadFullBody';

export interface ArtifactReference {
  truncated: true;
  artifactId: string;
  fullSize: number;
  preview?: string;
}

export function isArtifactReference(body: unknown): body is ArtifactReference {
  return !!body && typeof body === 'object' && (body as ArtifactReference).truncated === true && typeof (body as ArtifactReference).artifactId === 'string';
}

function isBase64Body(body: unknown): body is { type: 'base64'; data: string } {
  return !!body && typeof body === 'object' && (body as { type?: unknown }).type === 'base64' && typeof (body as { data?: unknown }).data === 'string';
}

/** A short text of the body for messages and traces, without reading any artifact. */
export function bodyPreview(body: unknown, length: number): string {
  if (typeof body === 'string') return body.slice(0, length);
  if (isArtifactReference(body)) return String(body.preview ?? '').slice(0, length);
  if (isBase64Body(body)) {
    const bytes = base64ToBytes(body.data.slice(0, Math.ceil((length * 4) / 3) + 4));
    return bytes ? new TextDecoder().decode(bytes).slice(0, length) : '';
  }
  return JSON.stringify(body === undefined ? '' : body).slice(0, length);
}

/** The whole body as text: base64 and artifact bytes decoded as UTF-8. */
export async function bodyText(body: unknown, read: SliceReader): Promise<string> {
  if (typeof body === 'string') return body;
  if (isBase64Body(body)) {
    const bytes = base64ToBytes(body.data);
    if (!bytes) throw new Error('The response body is not valid base64');
    return new TextDecoder().decode(bytes);
  }
  if (isArtifactReference(body)) {
    const decoder = new TextDecoder();
    const parts: string[] = [];
    // Each slice waits only for a turn of the loop, not for a frame: a hidden tab draws none.
    await readArtifactSlices(
      { read, artifactId: body.artifactId, fullSize: body.fullSize, pause: () => Promise.resolve() },
      (bytes) => parts.push(decoder.decode(bytes, { stream: true })),
    );
    parts.push(decoder.decode());
    return parts.join('');
  }
  return JSON.stringify(body === undefined ? '' : body);
}
