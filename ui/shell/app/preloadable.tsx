import { lazy, type ComponentType } from 'react';

/**
 * A component whose module loads on first use, or ahead of it by `preload()`. Once the
 * module is in, it renders at once: a `lazy` component suspends on its first render even
 * when its module has long been loaded, which drew a dialog's first press one task later
 * than the next ones. A failed load may be tried again by the next `preload()`.
 */
export function preloadable<P extends object>(load: () => Promise<ComponentType<P>>) {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (component) => (loaded = component),
      (err: unknown) => {
        loading = null;
        throw err;
      },
    ));
  const Lazy = lazy(() => preload().then((component) => ({ default: component })));
  function Preloadable(props: P) {
    const Shown = loaded ?? Lazy;
    return <Shown {...props} />;
  }
  return { Component: Preloadable, preload };
}
