// Platform facts the page decides by once, at load.

interface NavigatorLike {
  userAgent: string;
  userAgentData?: { platform?: string };
}

/** Client hints first (they cannot be spoofed by a UA override), then the user agent. */
export function detectMac(nav: NavigatorLike | undefined): boolean {
  if (!nav) return false;
  const hinted = nav.userAgentData?.platform;
  if (typeof hinted === 'string' && hinted.length > 0) return hinted.toLowerCase().includes('mac');
  return /mac|ipod|iphone|ipad/i.test(nav.userAgent ?? '');
}

/** The host's script-message handler is present only inside the desktop program. */
export function detectInHost(win: Window | undefined): boolean {
  return Boolean(win?.webkit?.messageHandlers?.tivoro);
}

export const isMac: boolean = detectMac(typeof navigator === 'undefined' ? undefined : (navigator as NavigatorLike));

export function isInHost(): boolean {
  return detectInHost(typeof window === 'undefined' ? undefined : window);
}

/**
 * The window has no native frame, so inside the host the page draws its own menu
 * bar and window buttons everywhere but on macOS (where the system draws them).
 */
export function showWindowChrome(): boolean {
  return isInHost() && !isMac;
}
