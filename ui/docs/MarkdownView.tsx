import { memo, type MouseEvent } from 'react';
import { useEditorFont } from '../editor/editorSettings';
import { openDescriptionLink } from './openLink';
import { useMarkdownHtml } from './useMarkdownHtml';

/** Every click inside a description ends here: links go to the browser, nothing navigates. */
export function interceptLinkClick(event: MouseEvent<HTMLElement>): void {
  const anchor = (event.target as Element | null)?.closest?.('a');
  if (!anchor || !event.currentTarget.contains(anchor)) return;
  event.preventDefault();
  const href = anchor.getAttribute('href');
  if (href) void openDescriptionLink(href);
}

/**
 * A description rendered as sanitised markdown. With `defer` (a row off screen)
 * a text not rendered before is rendered after the next paint.
 */
export const MarkdownView = memo(function MarkdownView({ text, className, defer = false }: { text: string; className?: string; defer?: boolean }) {
  const html = useMarkdownHtml(text, defer);
  const font = useEditorFont();
  return (
    <div
      className={'tv-markdown' + (className ? ' ' + className : '')}
      style={{ ['--md-code-font' as string]: font.family, ['--md-code-size' as string]: `${font.size}px` }}
      onClick={interceptLinkClick}
      onAuxClick={interceptLinkClick}
      data-testid="markdown-view"
      aria-busy={html === null || undefined}
      dangerouslySetInnerHTML={{ __html: html ?? '' }}
    />
  );
});
