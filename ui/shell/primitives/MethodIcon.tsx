import './primitives.css';
import { COMPACT_METHOD_ICONS, METHOD_BADGES, createSvgIcon, graphqlLogoSvg, type MethodName } from '../icons';

export interface MethodIconProps {
  method: string;
  className?: string;
  compact?: boolean;
  size?: number;
}

const isMethod = (m: string): m is MethodName => Object.prototype.hasOwnProperty.call(METHOD_BADGES, m);

/** The method's compact badge, `size` pixels high; an unknown method draws nothing. */
export function MethodIcon({ method, className, compact, size = 8 }: MethodIconProps) {
  const name = method?.toUpperCase?.() ?? '';
  if (!isMethod(name)) return null;
  const Badge = COMPACT_METHOD_ICONS[name];
  const { width, height } = METHOD_BADGES[name].compact;
  return (
    <Badge
      className={['tv-method-icon', compact ? 'tv-method-icon-compact' : null, className].filter(Boolean).join(' ')}
      width={(size * width) / height}
      height={size}
      data-method={name}
    />
  );
}

const GraphQLLogo = createSvgIcon(graphqlLogoSvg, 'GraphQLLogo');

export interface RequestMethodIconProps {
  method: string;
  requestType?: string;
  compact?: boolean;
}

export function RequestMethodIcon({ method, requestType, compact }: RequestMethodIconProps) {
  if (requestType === 'graphql') {
    const px = compact ? 11 : 13;
    // The icon base hides itself from assistive technology; the title names it for pointer users.
    return (
      <span className="tv-graphql-icon" title="GraphQL" style={{ display: 'inline-flex', width: px, height: px }}>
        <GraphQLLogo size={px} />
      </span>
    );
  }
  return <MethodIcon method={method} compact={compact} size={compact ? 7 : 13} />;
}
