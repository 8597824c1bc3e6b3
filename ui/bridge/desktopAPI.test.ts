import { describe, expect, it, vi } from 'vitest';
import contract from '../../config/ipc-contract.json';
import { BRIDGE_COMMANDS, BRIDGE_EVENTS, createDesktopAPI, sliceOpts } from './desktopAPI';
import { createTransport, type TivoroTransport } from './transport';

function fakeTransport() {
  const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  const base = createTransport({} as Window);
  const transport: TivoroTransport = {
    ...base,
    invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
      calls.push({ command, args });
      return null as never;
    }),
  };
  return { transport, calls, emit: base.__emit };
}

describe('desktopAPI against the IPC contract', () => {
  it('has one method per command with the contract keys in order', () => {
    const bridged = new Map<string, string[]>();
    for (const [, [command, ...keys]] of Object.entries(BRIDGE_COMMANDS)) bridged.set(command, keys);
    bridged.set('artifact_read_slice', ['opts']);
    bridged.set('oauth2_authorize', ['authorizationUrl', 'redirectUri']);
    for (const cmd of contract.commands) {
      if (cmd.bridgeMethod === null) continue; // reached through the framework's invoke directly
      expect(bridged.get(cmd.name), cmd.name).toEqual(cmd.args.map((a) => a.key));
    }
    const withMethod = contract.commands.filter((c) => c.bridgeMethod !== null);
    expect(bridged.size).toBe(withMethod.length);
    const api = createDesktopAPI(fakeTransport().transport, window);
    for (const cmd of withMethod) expect(typeof (api as any)[cmd.bridgeMethod!], cmd.bridgeMethod!).toBe('function');
  });

  it('has one listening method per event the page listens to', () => {
    const events = new Map<string, string>(Object.entries(BRIDGE_EVENTS).map(([m, e]) => [e, m]));
    for (const ev of [...contract.events, ...contract.pageOnlyEvents]) {
      if (ev.method === null) continue;
      expect(events.get(ev.name), ev.name).toBe(ev.method);
    }
  });
});

describe('desktopAPI argument mapping', () => {
  it.each([
    [{ artifactId: 'a', offset: 100, length: 50 }, { artifactId: 'a', start: 100, end: 150, encoding: undefined }],
    [{ artifactId: 'a', start: 5, end: 9, offset: 100 }, { artifactId: 'a', start: 5, end: 9, encoding: undefined }],
    [{ artifactId: 'a', encoding: 'base64' }, { artifactId: 'a', start: 0, end: 0, encoding: 'base64' }],
    [{ artifactId: 'a', start: 10, length: 5 }, { artifactId: 'a', start: 10, end: 15, encoding: undefined }],
  ])('artifactReadSlice %j', (request, opts) => {
    expect(sliceOpts(request)).toEqual(opts);
  });

  it('sends positional parameters under their keys and leaves absent ones out', async () => {
    const { transport, calls } = fakeTransport();
    const api = createDesktopAPI(transport, window);
    await api.selectFolder('Pick one');
    await api.gitDeleteFile('/r/a.json', '/r');
    await api.oauth2Authorize({ authorizationUrl: 'https://a', redirectUri: 'http://127.0.0.1/cb', extra: 1 } as any);
    await api.popupMenu('File', 1, 2);
    expect(calls).toEqual([
      { command: 'select_folder', args: { title: 'Pick one' } },
      { command: 'git_delete_file', args: { filePath: '/r/a.json', repoPath: '/r' } },
      { command: 'oauth2_authorize', args: { authorizationUrl: 'https://a', redirectUri: 'http://127.0.0.1/cb' } },
      { command: 'popup_menu', args: { menuLabel: 'File', x: 1, y: 2 } },
    ]);
    expect('defaultPath' in calls[0].args).toBe(false);
  });
});

describe('event listening', () => {
  it('delivers the payload alone and stops when asked', async () => {
    const { transport, emit } = fakeTransport();
    const api = createDesktopAPI(transport, window);
    const seen: unknown[] = [];
    const stop = api.onMenuAbout((p) => seen.push(p));
    await Promise.resolve();
    await Promise.resolve();
    emit('menu:about', null);
    stop();
    emit('menu:about', 'late');
    expect(seen).toEqual([null]);
  });

  it('a stop called before the subscription completed still unsubscribes', async () => {
    const { transport, emit } = fakeTransport();
    const api = createDesktopAPI(transport, window);
    const seen: unknown[] = [];
    // StrictMode mounts, unmounts and mounts again in one turn.
    const first = api.onMenuNewRequest(() => seen.push('first'));
    first();
    api.onMenuNewRequest(() => seen.push('second'));
    await new Promise((r) => setTimeout(r, 0));
    emit('menu:new-request', null);
    expect(seen).toEqual(['second']);
  });

  it('a failing listener does not keep others from the event', async () => {
    const { transport, emit } = fakeTransport();
    const api = createDesktopAPI(transport, window);
    const seen: string[] = [];
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    api.onUpdateError(() => {
      throw new Error('boom');
    });
    api.onUpdateError(() => seen.push('ok'));
    await new Promise((r) => setTimeout(r, 0));
    emit('update-error', { friendly: 'x' });
    expect(seen).toEqual(['ok']);
    spy.mockRestore();
  });
});

describe('transport', () => {
  it('resolves with the value and rejects with the plain host text', async () => {
    const answers: Record<string, string> = {
      good: JSON.stringify({ ok: true, value: { data: true, ok: true } }),
      bad: JSON.stringify({ ok: false, error: 'Command bad not found' }),
    };
    const win = {
      webkit: {
        messageHandlers: {
          tivoro: { postMessage: async (m: string) => answers[JSON.parse(m).cmd] },
        },
      },
    } as unknown as Window;
    const t = createTransport(win);
    await expect(t.invoke('good')).resolves.toEqual({ data: true, ok: true });
    await expect(t.invoke('bad')).rejects.toBe('Command bad not found');
  });

  it('flushes registered work before the window closes', async () => {
    const t = createTransport({} as Window);
    const done: string[] = [];
    t.onBeforeClose(async () => {
      await new Promise((r) => setTimeout(r, 5));
      done.push('saved');
    });
    t.onBeforeClose(() => {
      throw new Error('one flush failing does not stop the close');
    });
    await t.__beforeClose();
    expect(done).toEqual(['saved']);
  });
});
