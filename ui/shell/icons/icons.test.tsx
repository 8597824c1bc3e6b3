import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { MethodIcon, RequestMethodIcon } from '../primitives/MethodIcon';
import { createSvgIcon } from './createSvgIcon';
import { FULL_METHOD_ICONS, IconBox, IconPostman, IconTivoro, METHOD_BADGES, graphqlLogoSvg } from './index';
import { badgePath } from './methodBadges';

afterEach(cleanup);

const svgOf = (container: HTMLElement) => container.querySelector('svg')!;

describe('createSvgIcon', () => {
  const raw =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="red" stroke-width="2" stroke-linecap="round">' +
    '<path d="M1 1h14" stroke-width="3"/><path d="M1 8h14" style="stroke-width: 4"/></svg>';
  const Icon = createSvgIcon(raw, 'IconTest');

  it('keeps the outer attributes and the inner content, decorative and unfocusable', () => {
    const { container } = render(<Icon size={18} className="x" />);
    const svg = svgOf(container);
    expect(Icon.displayName).toBe('IconTest');
    expect(svg.getAttribute('viewBox')).toBe('0 0 16 16');
    expect(svg.getAttribute('width')).toBe('18');
    expect(svg.getAttribute('height')).toBe('18');
    expect(svg.getAttribute('stroke')).toBe('red');
    expect(svg.getAttribute('stroke-width')).toBe('2');
    expect(svg.getAttribute('stroke-linecap')).toBe('round');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('focusable')).toBe('false');
    expect(svg.style.flexShrink).toBe('0');
    expect(svg.querySelectorAll('path')).toHaveLength(2);
  });

  it('a given stroke width replaces every inner one and the stroke becomes the text colour', () => {
    const { container } = render(<Icon strokeWidth={1.25} color="#123456" />);
    const svg = svgOf(container);
    expect(svg.getAttribute('stroke')).toBe('currentColor');
    expect(svg.style.color).toBe('rgb(18, 52, 86)');
    const [a, b] = svg.querySelectorAll('path');
    expect(a.getAttribute('stroke-width')).toBe('1.25');
    expect(b.getAttribute('style')).toBe('stroke-width:1.25');
  });

  it('an explicit stroke wins over currentColor; no view box falls back to 24', () => {
    const Bare = createSvgIcon('<svg><circle r="2"/></svg>');
    const { container } = render(<Bare strokeWidth={2} stroke="blue" />);
    expect(svgOf(container).getAttribute('stroke')).toBe('blue');
    expect(svgOf(container).getAttribute('viewBox')).toBe('0 0 24 24');
    expect(Bare.displayName).toBe('SvgIcon');
  });

  it.each([
    [IconBox, '0 0 20 20', '1.5'],
    [IconPostman, '0 0 512 512', null],
    [IconTivoro, '0 0 1200 1200', null],
  ])('icon set view boxes: %#', (Icon, viewBox, stroke) => {
    const { container } = render(<Icon />);
    expect(svgOf(container).getAttribute('viewBox')).toBe(viewBox);
    expect(svgOf(container).getAttribute('stroke-width')).toBe(stroke);
  });

  it('the GraphQL logo is a magenta 100 by 100 drawing', () => {
    expect(graphqlLogoSvg).toContain('viewBox="0 0 100 100"');
    expect(graphqlLogoSvg).toContain('#e10098');
  });
});

describe('method badges', () => {
  it.each(Object.entries(METHOD_BADGES))('%s: colour and view boxes', (method, badge) => {
    const { container } = render(<MethodIcon method={method} size={10} />);
    const svg = svgOf(container);
    expect(svg.getAttribute('viewBox')).toBe(`0 0 ${badge.compact.width} ${badge.compact.height}`);
    expect(svg.getAttribute('fill')).toBe(badge.colour);
    expect(svg.getAttribute('height')).toBe('10');
    expect(Number(svg.getAttribute('width'))).toBeCloseTo((10 * badge.compact.width) / badge.compact.height, 5);
    cleanup();
    const Full = FULL_METHOD_ICONS[method as keyof typeof FULL_METHOD_ICONS];
    const full = svgOf(render(<Full />).container);
    expect(full.getAttribute('viewBox')).toBe(`0 0 ${badge.full.width} ${badge.full.height}`);
    expect(full.getAttribute('fill')).toBe(method === 'PUT' ? '#FF933A' : badge.colour);
  });

  it('every glyph stays inside its view box', () => {
    for (const method of Object.values(METHOD_BADGES)) {
      for (const badge of [method.compact, method.full]) {
        const numbers = badgePath(badge.text, badge.width, badge.height)
          .replace(/A[^A-Z]*?(?=[A-Z])/g, '') // arc flags are not coordinates
          .match(/-?\d+(\.\d+)?/g)!
          .map(Number);
        expect(Math.min(...numbers)).toBeGreaterThanOrEqual(0);
        expect(Math.max(...numbers)).toBeLessThanOrEqual(badge.width + 0.01);
      }
    }
  });

  it('an unknown method draws nothing; a GraphQL request draws the logo', () => {
    expect(render(<MethodIcon method="BREW" />).container.innerHTML).toBe('');
    const { container } = render(<RequestMethodIcon method="POST" requestType="graphql" compact />);
    const holder = container.querySelector('[title="GraphQL"]') as HTMLElement;
    expect(holder.style.width).toBe('11px');
    expect(svgOf(container).getAttribute('viewBox')).toBe('0 0 100 100');
    cleanup();
    const rest = svgOf(render(<RequestMethodIcon method="get" />).container);
    expect(rest.getAttribute('height')).toBe('13');
  });
});
