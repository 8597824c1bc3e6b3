import DOMPurify from 'dompurify';
import { marked } from 'marked';
import { useMemo, type MouseEvent } from 'react';
import { desktopAPI } from '../bridge/desktopAPI';
import { openExternalUrl } from './updateController';

/**
 * The feed's notes are not covered by its signature, so they are treated as
 * hostile: rendered markdown goes through the sanitiser, and a link opens in
 * the system browser, never inside the page.
 */
export function renderReleaseNotes(notes: string): string {
  const html = marked.parse(notes, { gfm: true, async: false }) as string;
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ['img', 'style', 'form', 'input', 'button', 'iframe', 'video', 'audio', 'svg', 'math'],
    FORBID_ATTR: ['style'],
    ALLOWED_URI_REGEXP: /^https?:/i,
  });
}

export function ReleaseNotes({ notes }: { notes: string }) {
  const html = useMemo(() => renderReleaseNotes(notes), [notes]);
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as Element).closest?.('a');
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute('href') ?? '';
    if (/^https?:\/\//i.test(href)) openExternalUrl(desktopAPI(), href);
  };
  return <div className="tv-release-notes" data-testid="release-notes" onClick={onClick} dangerouslySetInnerHTML={{ __html: html }} />;
}
