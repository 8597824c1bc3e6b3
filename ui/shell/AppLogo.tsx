import { useId } from 'react';
import { parseSvg } from './icons/createSvgIcon';
import { tivoroMarkSvg } from './icons/logos';

const MARK = parseSvg(tivoroMarkSvg);
const GRADIENT_ID = /tivoro-mark-gradient/g;

/**
 * The product mark, drawn inline: as an image of SVG text the engine would build a whole
 * document of its own (and load its XML parser) for a 15 px picture in the title bar.
 * Each copy names its own gradient, so a hidden copy never takes another's paint with it.
 */
export function AppLogo({ height = 15, alt = 'Tivoro', className }: { height?: number; alt?: string; className?: string }) {
  const gradient = `tivoro-mark-${useId().replace(/[^\w-]/g, '')}`;
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox={MARK.attrs.viewBox}
      width={height}
      height={height}
      role="img"
      aria-label={alt}
      className={className}
      style={{ flexShrink: 0 }}
      dangerouslySetInnerHTML={{ __html: MARK.inner.replace(GRADIENT_ID, gradient) }}
    />
  );
}
