import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { AppLogo } from './AppLogo';

afterEach(cleanup);

describe('AppLogo', () => {
  it('draws the mark inline under its name, each copy painting with its own gradient', () => {
    render(
      <>
        <span hidden>
          <AppLogo height={15} />
        </span>
        <AppLogo height={48} alt="Tivoro icon" />
      </>,
    );
    expect(document.querySelector('img')).toBeNull();
    const logos = [...document.querySelectorAll('svg')];
    expect(logos.map((svg) => [svg.getAttribute('width'), svg.getAttribute('aria-label')])).toEqual([
      ['15', 'Tivoro'],
      ['48', 'Tivoro icon'],
    ]);
    expect(screen.getByRole('img', { name: 'Tivoro icon' })).toBe(logos[1]);
    const ids = logos.map((svg) => svg.querySelector('linearGradient')!.id);
    expect(new Set(ids).size).toBe(2);
    logos.forEach((svg, i) => expect(svg.querySelector('rect')!.getAttribute('fill')).toBe(`url(#${ids[i]})`));
  });
});
