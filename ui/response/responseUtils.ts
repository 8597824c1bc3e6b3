// Response utilities shared by the viewer, example views and the runner.
import { desktopAPI } from '../bridge/desktopAPI';
import { detectLanguage, getContentType } from './bodyFormat';
import type { ResponseHeaders } from '../store/types';

export type MediaKind = 'image' | 'video' | 'audio' | 'pdf';

export function detectMediaKind(contentType: string | null | undefined): MediaKind | undefined {
  const type = contentType ?? '';
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('video/')) return 'video';
  if (type.startsWith('audio/')) return 'audio';
  if (type === 'application/pdf') return 'pdf';
  return undefined;
}

export function extensionForContentType(contentType: string | null | undefined, fallback = 'txt'): string {
  if (!contentType) return fallback;
  const type = contentType.toLowerCase();
  if (type.includes('json')) return 'json';
  if (type.includes('xml')) return 'xml';
  if (type.includes('html')) return 'html';
  if (type.includes('pdf')) return 'pdf';
  if (type.startsWith('image/')) {
    const sub = type.slice('image/'.length);
    if (sub.includes('jpeg') || sub === 'jpg') return 'jpg';
    if (sub.includes('svg')) return 'svg';
    for (const known of ['png', 'gif', 'webp', 'bmp']) if (sub.includes(known)) return known;
    return 'img';
  }
  if (type.includes('text')) return 'txt';
  return fallback;
}

export function extensionForLanguage(language: string | null | undefined): string {
  if (language === 'json' || language === 'xml' || language === 'html' || language === 'js') return language;
  return 'txt';
}

export interface SaveFileAnswer {
  success: boolean;
  filePath: string | null;
  error?: string;
}

export interface SaveResponseOptions {
  /** The text (or base64) to write; or, with `artifactId`, nothing. */
  content?: string;
  /** A stored body: the host copies it from the store, so it never crosses to the page. */
  artifactId?: string;
  headers?: ResponseHeaders | null;
  body?: unknown;
  suggestedName?: string;
  /** The content is base64 of the bytes to write. */
  isBase64?: boolean;
}

function withoutLastExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function defaultBaseName(): string {
  return `response-${new Date().toISOString().replace(/[:.]/g, '-')}`;
}

type SavedBytes = { content: string; isBase64: boolean } | { artifactId: string };

async function saveThroughHost(bytes: SavedBytes, baseName: string | undefined, extension: string): Promise<SaveFileAnswer> {
  try {
    const base = baseName ? withoutLastExtension(baseName) : defaultBaseName();
    const what = 'artifactId' in bytes ? { artifactId: bytes.artifactId } : { content: bytes.content, binary: bytes.isBase64, isBase64: bytes.isBase64 };
    const answer = await desktopAPI().saveFile({
      ...what,
      defaultPath: `${base || defaultBaseName()}.${extension}`,
      filters: [{ name: extension.toUpperCase(), extensions: [extension] }],
    });
    return answer as SaveFileAnswer;
  } catch (error) {
    return { success: false, filePath: null, error: error instanceof Error ? error.message : String(error) };
  }
}

export function saveResponse({ content = '', artifactId, headers, body, suggestedName, isBase64 = false }: SaveResponseOptions): Promise<SaveFileAnswer> {
  const contentType = getContentType(headers) ?? '';
  const extension = extensionForContentType(contentType, extensionForLanguage(detectLanguage(contentType, body))) || 'txt';
  return saveThroughHost(artifactId ? { artifactId } : { content, isBase64 }, suggestedName, extension);
}

export function downloadBase64File({
  base64,
  contentType,
  suggestedName,
}: {
  base64: string;
  contentType?: string | null;
  suggestedName?: string;
}): Promise<SaveFileAnswer> {
  return saveThroughHost({ content: base64, isBase64: true }, suggestedName, extensionForContentType(contentType, 'bin'));
}

export const responseUtils = { detectLanguage, detectMediaKind, downloadBase64File, getContentType, saveResponse };
