import { tivoroMarkSvg } from './icons/logos';

const MARK_URL = `data:image/svg+xml;utf8,${encodeURIComponent(tivoroMarkSvg)}`;

/** The product mark as an image; the name beside it follows the look it sits on. */
export function AppLogo({ height = 15, alt = 'Tivoro', className }: { height?: number; alt?: string; className?: string }) {
  return <img src={MARK_URL} height={height} width={height} alt={alt} className={className} draggable={false} />;
}
