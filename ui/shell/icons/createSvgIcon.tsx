import { memo, type CSSProperties, type NamedExoticComponent, type SVGProps } from 'react';

interface ParsedSvg {
  attrs: Record<string, string>;
  inner: string;
}

const OUTER_SVG = /<svg\b([^>]*)>([\s\S]*)<\/svg>\s*$/i;
const ATTRIBUTE = /([\w:-]+)\s*=\s*"([^"]*)"/g;

/** Splits SVG text into the outer element's attributes and its inner markup. */
export function parseSvg(raw: string): ParsedSvg {
  const match = OUTER_SVG.exec(raw.trim());
  if (!match) return { attrs: {}, inner: '' };
  const attrs: Record<string, string> = {};
  for (const [, name, value] of match[1].matchAll(ATTRIBUTE)) attrs[name] = value;
  // Whitespace between elements is layout of the source text, not drawing.
  return { attrs, inner: match[2].replace(/>\s+</g, '><').trim() };
}

const parsedCache = new Map<string, ParsedSvg>();
function parsed(raw: string): ParsedSvg {
  let entry = parsedCache.get(raw);
  if (!entry) parsedCache.set(raw, (entry = parseSvg(raw)));
  return entry;
}

const STROKE_WIDTH_ATTR = /stroke-width\s*=\s*"[^"]*"/g;
const STROKE_WIDTH_STYLE = /stroke-width\s*:\s*[^;"]+/g;

export type SvgIconBaseProps = Omit<SVGProps<SVGSVGElement>, 'ref'> & {
  raw: string;
  size?: number | string;
  color?: string;
  strokeWidth?: number | string;
  className?: string;
  style?: CSSProperties;
};

/**
 * Renders icon text as an inline svg, decorative (hidden from assistive
 * technology) and never shrinking in a flex row. The text is always one of the
 * page's own compiled-in icons, never outside input.
 */
export function SvgIconBase({
  raw,
  size = 24,
  color,
  strokeWidth,
  className,
  style,
  fill,
  stroke,
  strokeLinecap,
  strokeLinejoin,
  ...rest
}: SvgIconBaseProps) {
  const { attrs, inner } = parsed(raw);
  let markup = inner;
  let strokeColour = stroke ?? attrs.stroke;
  if (strokeWidth !== undefined) {
    const width = String(strokeWidth);
    markup = markup.replace(STROKE_WIDTH_ATTR, `stroke-width="${width}"`).replace(STROKE_WIDTH_STYLE, `stroke-width:${width}`);
    if (stroke === undefined) strokeColour = 'currentColor';
  }
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      viewBox={attrs.viewBox ?? '0 0 24 24'}
      fill={fill ?? attrs.fill}
      stroke={strokeColour}
      strokeWidth={strokeWidth ?? attrs['stroke-width']}
      strokeLinecap={(strokeLinecap ?? attrs['stroke-linecap']) as SVGProps<SVGSVGElement>['strokeLinecap']}
      strokeLinejoin={(strokeLinejoin ?? attrs['stroke-linejoin']) as SVGProps<SVGSVGElement>['strokeLinejoin']}
      aria-hidden="true"
      focusable="false"
      className={className}
      style={{ flexShrink: 0, ...(color ? { color } : null), ...style }}
      {...rest}
      dangerouslySetInnerHTML={{ __html: markup }}
    />
  );
}

export type SvgIconProps = Omit<SvgIconBaseProps, 'raw'>;
export type SvgIcon = NamedExoticComponent<SvgIconProps> & { raw: string };

/** Turns SVG text into an icon component. */
export function createSvgIcon(raw: string, displayName = 'SvgIcon'): SvgIcon {
  // Parse once up front so a malformed icon shows at import time, not at first render.
  parsed(raw);
  const Icon = memo(function Icon(props: SvgIconProps) {
    return <SvgIconBase raw={raw} {...props} />;
  });
  Icon.displayName = displayName;
  return Object.assign(Icon, { raw });
}
