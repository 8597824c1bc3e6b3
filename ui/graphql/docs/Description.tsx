// Server-written descriptions: markdown, sanitised, never the server's raw HTML.
import DOMPurify from 'dompurify';
import { marked } from 'marked';
import { memo, useMemo, type MouseEvent } from 'react';
import { desktopAPI } from '../../bridge/desktopAPI';

export function descriptionHtml(markdown: string): string {
  const html = marked.parse(markdown, { async: false, gfm: true }) as string;
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true }, FORBID_TAGS: ['style', 'form', 'input', 'img'], FORBID_ATTR: ['style'] });
}

/** A link in a description opens in the system's browser, never in place of the page. */
function openLinkOutside(event: MouseEvent<HTMLDivElement>): void {
  const anchor = (event.target as Element).closest?.('a');
  if (!anchor) return;
  event.preventDefault();
  const href = anchor.getAttribute('href') ?? '';
  if (/^https?:\/\//i.test(href)) void Promise.resolve(desktopAPI().openExternal(href)).catch(() => undefined);
}

export const Description = memo(function Description({ text, className }: { text: string | null | undefined; className?: string }) {
  const html = useMemo(() => (text ? descriptionHtml(text) : ''), [text]);
  if (!text) return null;
  return (
    <div className={['tv-gql-description', className].filter(Boolean).join(' ')} onClick={openLinkOutside} dangerouslySetInnerHTML={{ __html: html }} />
  );
});

/** One line of a description as plain text, for list rows. */
export function descriptionLine(text: string | null | undefined): string {
  return (text ?? '').replace(/\s+/g, ' ').trim();
}
