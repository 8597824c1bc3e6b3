import { cleanup, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { preloadable } from './preloadable';

afterEach(cleanup);

const Greeting = ({ name }: { name: string }) => <span>{`Hello ${name}`}</span>;
const shown = (Component: (props: { name: string }) => React.ReactNode) =>
  render(
    <Suspense fallback={<span>loading</span>}>
      <Component name="there" />
    </Suspense>,
  );

describe('preloadable', () => {
  it('renders at once, without suspending, once preloaded', async () => {
    const { Component, preload } = preloadable(() => Promise.resolve(Greeting));
    await preload();
    shown(Component);
    expect(screen.getByText('Hello there')).toBeTruthy();
  });

  it('loads on first use when nothing preloaded it, once', async () => {
    const load = vi.fn(() => Promise.resolve(Greeting));
    const { Component, preload } = preloadable(load);
    shown(Component);
    expect(screen.getByText('loading')).toBeTruthy();
    expect(await screen.findByText('Hello there')).toBeTruthy();
    await preload();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('tries a failed load again on the next preload', async () => {
    const load = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue(Greeting);
    const { Component, preload } = preloadable(load);
    await expect(preload()).rejects.toThrow('offline');
    await preload();
    shown(Component);
    expect(screen.getByText('Hello there')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
  });
});
