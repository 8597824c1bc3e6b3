// Method badges: the method's letters as filled shapes, so no font is needed and
// every badge has exactly the proportions of its view box. Each glyph is a union
// of bars (all drawn clockwise, so the non-zero fill merges them); outer corners
// of a glyph are rounded by the same radius on every bar that meets there.

type Corners = { tl?: boolean; tr?: boolean; br?: boolean; bl?: boolean };

interface Metrics {
  w: number; // glyph width
  h: number; // glyph height
  s: number; // stem thickness
  b: number; // bar thickness
  r: number; // outer corner radius
}

const fmt = (n: number) => (Math.round(n * 100) / 100).toString();

function bar(x: number, y: number, w: number, h: number, r: number, c: Corners = {}): string {
  const rad = (on?: boolean) => (on ? Math.min(r, w, h) : 0);
  const tl = rad(c.tl);
  const tr = rad(c.tr);
  const br = rad(c.br);
  const bl = rad(c.bl);
  const parts = [`M${fmt(x + tl)} ${fmt(y)}`, `H${fmt(x + w - tr)}`];
  if (tr) parts.push(`A${fmt(tr)} ${fmt(tr)} 0 0 1 ${fmt(x + w)} ${fmt(y + tr)}`);
  parts.push(`V${fmt(y + h - br)}`);
  if (br) parts.push(`A${fmt(br)} ${fmt(br)} 0 0 1 ${fmt(x + w - br)} ${fmt(y + h)}`);
  parts.push(`H${fmt(x + bl)}`);
  if (bl) parts.push(`A${fmt(bl)} ${fmt(bl)} 0 0 1 ${fmt(x)} ${fmt(y + h - bl)}`);
  parts.push(`V${fmt(y + tl)}`);
  if (tl) parts.push(`A${fmt(tl)} ${fmt(tl)} 0 0 1 ${fmt(x + tl)} ${fmt(y)}`);
  parts.push('Z');
  return parts.join('');
}

function quad(points: [number, number][]): string {
  return `M${points.map(([x, y]) => `${fmt(x)} ${fmt(y)}`).join('L')}Z`;
}

type Glyph = (m: Metrics, x: number) => string[];

const midY = (m: Metrics) => (m.h - m.b) / 2;

const GLYPHS: Record<string, { weight: number; draw: Glyph }> = {
  A: {
    weight: 1,
    draw: ({ w, h, s, b, r }, x) => [
      bar(x, 0, s, h, r, { tl: true }),
      bar(x + w - s, 0, s, h, r, { tr: true }),
      bar(x, 0, w, b, r, { tl: true, tr: true }),
      bar(x, midY({ w, h, s, b, r }), w, b, r),
    ],
  },
  C: {
    weight: 1,
    draw: ({ w, h, s, b, r }, x) => [
      bar(x, 0, w, b, r, { tl: true, tr: true }),
      bar(x, 0, s, h, r, { tl: true, bl: true }),
      bar(x, h - b, w, b, r, { bl: true, br: true }),
    ],
  },
  D: {
    weight: 1,
    draw: ({ w, h, s, b, r }, x) => [
      bar(x, 0, s, h, r),
      bar(x, 0, w, b, r, { tr: true }),
      bar(x + w - s, 0, s, h, r, { tr: true, br: true }),
      bar(x, h - b, w, b, r, { br: true }),
    ],
  },
  E: {
    weight: 0.92,
    draw: ({ w, h, s, b, r }, x) => [
      bar(x, 0, s, h, r, { tl: true, bl: true }),
      bar(x, 0, w, b, r, { tl: true }),
      bar(x, midY({ w, h, s, b, r }), w * 0.82, b, r),
      bar(x, h - b, w, b, r, { bl: true }),
    ],
  },
  G: {
    weight: 1,
    draw: (m, x) => {
      const { w, h, s, b, r } = m;
      const y = midY(m);
      return [
        bar(x, 0, w, b, r, { tl: true, tr: true }),
        bar(x, 0, s, h, r, { tl: true, bl: true }),
        bar(x, h - b, w, b, r, { bl: true, br: true }),
        bar(x + w - s, y, s, h - y, r, { br: true }),
        bar(x + w * 0.45, y, w * 0.55, b, r),
      ];
    },
  },
  H: {
    weight: 1,
    draw: (m, x) => [
      bar(x, 0, m.s, m.h, m.r),
      bar(x + m.w - m.s, 0, m.s, m.h, m.r),
      bar(x, midY(m), m.w, m.b, m.r),
    ],
  },
  I: {
    weight: 0.62,
    draw: ({ w, h, s, b, r }, x) => [
      bar(x, 0, w, b, r),
      bar(x + (w - s) / 2, 0, s, h, r),
      bar(x, h - b, w, b, r),
    ],
  },
  L: {
    weight: 0.9,
    draw: ({ w, h, s, b, r }, x) => [bar(x, 0, s, h, r, { bl: true }), bar(x, h - b, w, b, r, { bl: true })],
  },
  N: {
    weight: 1,
    draw: ({ w, h, s, r }, x) => [
      bar(x, 0, s, h, r),
      bar(x + w - s, 0, s, h, r),
      quad([
        [x, 0],
        [x + s * 1.25, 0],
        [x + w, h],
        [x + w - s * 1.25, h],
      ]),
    ],
  },
  O: {
    weight: 1,
    draw: ({ w, h, s, b, r }, x) => [
      bar(x, 0, w, b, r, { tl: true, tr: true }),
      bar(x, h - b, w, b, r, { bl: true, br: true }),
      bar(x, 0, s, h, r, { tl: true, bl: true }),
      bar(x + w - s, 0, s, h, r, { tr: true, br: true }),
    ],
  },
  P: {
    weight: 1,
    draw: (m, x) => {
      const { w, h, s, b, r } = m;
      const y = midY(m);
      return [
        bar(x, 0, s, h, r),
        bar(x, 0, w, b, r, { tr: true }),
        bar(x + w - s, 0, s, y + b, r, { tr: true, br: true }),
        bar(x, y, w, b, r, { br: true }),
      ];
    },
  },
  S: {
    weight: 1,
    draw: (m, x) => {
      const { w, h, s, b, r } = m;
      const y = midY(m);
      return [
        bar(x, 0, w, b, r, { tl: true, tr: true }),
        bar(x, 0, s, y + b, r, { tl: true, bl: true }),
        bar(x, y, w, b, r, { bl: true, tr: true }),
        bar(x + w - s, y, s, h - y, r, { tr: true, br: true }),
        bar(x, h - b, w, b, r, { bl: true, br: true }),
      ];
    },
  },
  T: {
    weight: 1,
    draw: ({ w, h, s, b, r }, x) => [bar(x, 0, w, b, r), bar(x + (w - s) / 2, 0, s, h, r)],
  },
  U: {
    weight: 1,
    draw: ({ w, h, s, b, r }, x) => [
      bar(x, 0, s, h, r, { bl: true }),
      bar(x + w - s, 0, s, h, r, { br: true }),
      bar(x, h - b, w, b, r, { bl: true, br: true }),
    ],
  },
};

/** Path data of `letters` laid out to fill a `width` by `height` view box. */
export function badgePath(letters: string, width: number, height: number): string {
  const glyphs = [...letters].map((ch) => {
    const glyph = GLYPHS[ch];
    if (!glyph) throw new Error(`no badge glyph for ${ch}`);
    return glyph;
  });
  const gap = height * 0.11;
  const totalWeight = glyphs.reduce((sum, g) => sum + g.weight, 0);
  const unit = (width - gap * (glyphs.length - 1)) / totalWeight;
  const s = height * 0.2;
  const b = height * 0.18;
  const r = Math.min(s, b);
  let x = 0;
  const parts: string[] = [];
  for (const glyph of glyphs) {
    const w = unit * glyph.weight;
    parts.push(...glyph.draw({ w, h: height, s, b, r }, x));
    x += w + gap;
  }
  return parts.join('');
}

export function badgeSvg(letters: string, width: number, height: number, colour: string): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" fill="${colour}"><path d="${badgePath(letters, width, height)}"/></svg>`;
}
