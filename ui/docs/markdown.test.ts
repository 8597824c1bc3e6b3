import { Marked } from 'marked';
import { afterEach, describe, expect, it } from 'vitest';
import { isAllowedLinkTarget, renderMarkdown } from './markdown';

declare global {
  interface Window {
    __xss?: unknown;
  }
}

/** Renders into the live document, where an active payload would run. */
function mount(markdown: string): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = renderMarkdown(markdown);
  document.body.appendChild(host);
  return host;
}

afterEach(() => {
  document.body.innerHTML = '';
  delete window.__xss;
});

describe('descriptions render as inert markup', () => {
  const payloads: [string, string][] = [
    ['image error handler', '<img src=x onerror="window.__xss=1">'],
    ['style element', '<style>body{display:none}</style>text'],
    ['style attribute', '<div style="position:fixed;inset:0">overlay</div>'],
    ['form with a password field', '<form action="https://evil.test"><input type=password name=p><button>Sign in</button></form>'],
    ['iframe', '<iframe src="https://evil.test"></iframe>'],
    ['javascript link', '[x](javascript:window.__xss=1)'],
    ['svg link', '<svg><a href="javascript:window.__xss=1"><text>t</text></a></svg>'],
    ['remote image', '![tracker](http://127.0.0.1:9/pixel.png)'],
    ['script', '<script>window.__xss=1</script>'],
    ['object and embed', '<object data="x"></object><embed src="x">'],
    ['base and meta', '<base href="https://evil.test/"><meta http-equiv="refresh" content="0;url=https://evil.test">'],
    ['id clobbering', '<a id="desktopAPI" href="#">x</a>'],
  ];
  it.each(payloads)('%s: nothing runs, no style, form, control, frame or id is left', async (_, markdown) => {
    const host = mount(markdown);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(window.__xss).toBeUndefined();
    expect(host.querySelector('style, form, input, button, iframe, object, embed, svg, math, base, link, meta, script')).toBeNull();
    expect(host.querySelector('[style], [id], [onerror], [onclick]')).toBeNull();
    for (const a of host.querySelectorAll('a[href]')) expect(isAllowedLinkTarget(a.getAttribute('href')!)).toBe(true);
    for (const img of host.querySelectorAll('img')) expect(img.getAttribute('src')).toMatch(/^data:image\//);
  });

  it('a remote image shows its alt text and loads nothing', () => {
    const host = mount('![the tracker](https://evil.test/p.png)');
    expect(host.querySelector('img')).toBeNull();
    expect(host.textContent).toContain('the tracker');
  });

  it('an embedded image is kept', () => {
    const host = mount('![dot](data:image/png;base64,iVBORw0KGgo=)');
    expect(host.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
  });
});

describe('GitHub-flavoured markdown', () => {
  const cases: [string, string, (host: HTMLElement) => void][] = [
    ['task item', '- [x] done\n- [ ] open', (h) => {
      const boxes = h.querySelectorAll<HTMLInputElement>('input[type=checkbox]');
      expect(boxes).toHaveLength(2);
      expect([boxes[0].disabled, boxes[0].checked, boxes[1].disabled, boxes[1].checked]).toEqual([true, true, true, false]);
    }],
    ['single line break', 'a\nb', (h) => expect(h.querySelector('p')?.innerHTML).toBe('a<br>b')],
    ['strikethrough', '~~s~~', (h) => expect(h.querySelector('del')?.textContent).toBe('s')],
    ['autolink', 'see www.example.com', (h) => expect(h.querySelector('a')?.getAttribute('href')).toBe('http://www.example.com')],
    ['pipe table', '| a | b |\n|---|---|\n| 1 | 2 |', (h) => expect(h.querySelectorAll('table td')).toHaveLength(2)],
    ['mailto and anchor links', '[m](mailto:a@b.test) [t](#top)', (h) =>
      expect([...h.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual(['mailto:a@b.test', '#top'])],
    ['relative link loses its target', '[r](other/page.html)', (h) => expect(h.querySelector('a')?.hasAttribute('href')).toBe(false)],
  ];
  it.each(cases)('%s', (_, markdown, check) => check(mount(markdown)));

  // The setext heading rule only runs where an underline can be; the markup must not change.
  const stock = new Marked({ gfm: true, breaks: true, async: false });
  it.each([
    ['setext headings', 'Title\n===\n\nSub\n---\ntext'],
    ['a heading over two lines', 'one\ntwo\n  ==='],
    ['an underline after a blank line is a rule', 'a\n\n---\n\nb'],
    ['an underline far below', 'para one\nstill one\n\n' + 'filler line\n\n'.repeat(20) + 'last\n---'],
    ['dashes in a table are not an underline', 'x\n\n| a | b |\n| --- | --- |\n| 1 | 2 |'],
    ['a list, then a rule', '- item\n---\nafter'],
    ['indented underline is text', 'a\n    ---'],
  ])('%s renders as the stock rules do', (_, markdown) => {
    const expected = document.createElement('div');
    expected.innerHTML = stock.parse(markdown) as string;
    expect(mount(markdown).innerHTML).toBe(expected.innerHTML);
  });

});
