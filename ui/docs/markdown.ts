// Descriptions arrive from imports and git, so they are untrusted text. marked
// passes raw HTML through and the sanitiser's defaults keep styles, forms and
// ids; under our CSP an inline <style> or a fixed overlay could blank the window
// or fake a prompt. The configuration below keeps only inert document markup.
import DOMPurify from 'dompurify';
import { Marked } from 'marked';

// A task item's checkbox is the one control a description keeps: it passes the
// sanitiser as a marker and comes back disabled, so raw <input> never survives.
// A setext heading's underline ("Title" over "===" or "---") can only lie
// before the first blank line of what is left. The stock rule is one very large
// expression tried at the start of every block; the web view runs it slowly
// enough to triple a description's cost, so it runs only where an underline is.
const SETEXT_UNDERLINE = /\n {0,3}(?:=+|-+)[ \t]*(?:\n|$)/;
const BLANK_LINE = /\n[ \t]*\n/;

function mayBeSetextHeading(src: string): boolean {
  const blank = BLANK_LINE.exec(src);
  return SETEXT_UNDERLINE.test(blank ? src.slice(0, blank.index + 1) : src);
}

const marked = new Marked({
  gfm: true,
  breaks: true,
  async: false,
  tokenizer: {
    // false hands over to the stock rule; undefined means "not a heading here".
    lheading: (src: string) => (mayBeSetextHeading(src) ? false : undefined),
  },
  renderer: {
    checkbox({ checked }) {
      return `<span class="tv-task-${checked ? 'checked' : 'open'}"></span> `;
    },
  },
});

const FORBID_TAGS = [
  'style', 'form', 'input', 'button', 'select', 'option', 'textarea', 'label', 'fieldset', 'output',
  'iframe', 'frame', 'frameset', 'object', 'embed', 'svg', 'math', 'base', 'link', 'meta', 'script',
  'template', 'dialog', 'audio', 'video', 'source', 'track', 'picture', 'canvas', 'portal',
];
const FORBID_ATTR = ['style', 'id', 'name', 'form', 'formaction', 'action', 'srcset', 'xlink:href', 'ping', 'background'];

/** Link targets a description may carry: the web, mail and in-page anchors. */
export function isAllowedLinkTarget(href: string): boolean {
  const target = href.trim();
  return /^(https?:|mailto:)/i.test(target) || target.startsWith('#');
}

let purifier: ReturnType<typeof DOMPurify> | null = null;

function sanitiser(): ReturnType<typeof DOMPurify> {
  if (purifier) return purifier;
  const instance = DOMPurify(window);
  instance.addHook('afterSanitizeAttributes', (node) => {
    const element = node as Element;
    if (element.tagName === 'A') {
      const href = element.getAttribute('href');
      if (href !== null && !isAllowedLinkTarget(href)) element.removeAttribute('href');
      element.removeAttribute('target');
    }
    if (element.tagName === 'IMG') {
      // Only embedded images load: a remote one would tell its server that the description was read.
      const src = element.getAttribute('src') ?? '';
      if (!/^data:image\//i.test(src.trim())) {
        const alt = element.ownerDocument.createTextNode(element.getAttribute('alt') ?? '');
        element.replaceWith(alt);
      }
    }
  });
  purifier = instance;
  return instance;
}

/** Turns the task markers back into disabled checkboxes. */
function restoreTaskBoxes(html: string): string {
  return html.replace(/<span class="tv-task-(checked|open)"><\/span>/g, (_, state: string) =>
    state === 'checked' ? '<input type="checkbox" disabled="" checked="">' : '<input type="checkbox" disabled="">',
  );
}

const CACHE_LIMIT = 500;
const cache = new Map<string, string>();

/** The rendered HTML of a text already rendered, without rendering it. */
export function cachedMarkdown(text: string): string | undefined {
  const hit = cache.get(text);
  if (hit !== undefined) {
    // Least recently used goes first: the descriptions on screen stay cached while a long list scrolls.
    cache.delete(text);
    cache.set(text, hit);
  }
  return hit;
}

/** The description as sanitised HTML; the same text renders once. */
export function renderMarkdown(text: string): string {
  const hit = cachedMarkdown(text);
  if (hit !== undefined) return hit;
  const raw = marked.parse(text ?? '') as string;
  const clean = sanitiser().sanitize(raw, {
    USE_PROFILES: { html: true },
    FORBID_TAGS,
    FORBID_ATTR,
    ALLOW_DATA_ATTR: false,
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#|data:image\/)/i,
  }) as string;
  const html = restoreTaskBoxes(clean);
  if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value as string);
  cache.set(text, html);
  return html;
}
