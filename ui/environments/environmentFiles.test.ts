import { describe, expect, it } from 'vitest';
import {
  environmentExportText,
  environmentFromFile,
  exportFileName,
  hexToHue,
  hueToHex,
  importedName,
  InvalidEnvironmentFile,
} from './environmentFiles';

describe('environment colours', () => {
  it.each([
    [200, '#00aaff'],
    [30, '#ff8000'],
    [359, '#ff0004'],
    [0, '#ff0000'],
  ])('hue %i is %s', (hue, hex) => {
    expect(hueToHex(hue)).toBe(hex);
  });

  it.each([
    ['#ff0001', 0],
    ['#00aaff', 200],
    ['#6a7282', 220],
    ['#808080', 0],
    [undefined, 200],
  ])('%s starts the slider at %i', (hex, hue) => {
    expect(hexToHue(hex)).toBe(hue);
  });
});

describe('environment files', () => {
  it('offers a file name of safe lower-case characters', () => {
    expect(exportFileName('My Env/Prod')).toBe('my_env_prod.environment.json');
  });

  it('exports secrets as empty texts and reads its own export back', () => {
    const text = environmentExportText(
      {
        id: 'env-1',
        name: 'Prod',
        color: '#ef4444',
        variables: [
          { id: 'a', key: 'host', value: 'h', enabled: true },
          { id: 'b', key: 'token', value: 'secret!', type: 'secret', enabled: false },
        ],
      },
      new Date('2026-01-01T00:00:00.000Z'),
    );
    expect(Object.keys(JSON.parse(text))).toEqual(['id', 'name', 'values', 'color', '_tivoro_variable_scope', '_tivoro_exported_at', '_tivoro_exported_using']);
    expect(text).not.toContain('secret!');
    const imported = environmentFromFile(text, ['Prod'], 'ws-1');
    expect(imported).toMatchObject({ name: 'Prod (Imported)', color: '#ef4444', workspaceId: 'ws-1' });
    expect(imported.id).toMatch(/^env-/);
    expect(imported.variables.map((v) => [v.key, v.value, v.type, v.enabled])).toEqual([
      ['host', 'h', 'default', true],
      ['token', '', 'secret', false],
    ]);
  });

  it('names repeated imports and fills absent fields', () => {
    expect(importedName('Prod', ['Prod', 'Prod (Imported)'])).toBe('Prod (Imported 1)');
    const env = environmentFromFile('{"_tivoro_variable_scope":"environment","values":[{"key":"k"},{"key":"k"}]}', [], 'ws');
    expect(env.name).toBe('Imported Environment');
    expect(env.variables.map((v) => [v.value, v.type, v.enabled])).toEqual([
      ['', 'text', true],
      ['', 'text', true],
    ]);
    expect(env.variables[0].id).not.toBe(env.variables[1].id);
    expect(() => environmentFromFile('{"values":[]}', [], 'ws')).toThrow(InvalidEnvironmentFile);
    expect(() => environmentFromFile('not json', [], 'ws')).toThrow(SyntaxError);
  });
});

describe('inspectVariables', () => {
  it('lists used variables by scope; a token only disabled variables define is unresolved', async () => {
    const { inspectVariables } = await import('./inspectVariables');
    const request = {
      id: 'r',
      name: 'r',
      method: 'GET',
      url: '{{ base }}/x?{{$guid}}',
      params: [{ id: 'p', key: 'k', value: '{{vault:api}}{{off}}', enabled: true }],
      headers: [{ id: 'h', key: 'H', value: '{{coll}} {{global}}', enabled: true }],
      body: { type: 'none' as const },
    };
    const found = inspectVariables(
      request as never,
      [
        { id: '1', key: 'base', value: 'b', enabled: true },
        { id: '2', key: 'off', value: 'o', enabled: false },
        { id: '3', key: 'unused', value: 'u', enabled: true },
      ],
      [{ id: '4', key: 'coll', value: 'c', enabled: true }],
    );
    expect(found.environment.map((v) => v.key)).toEqual(['base', 'off']);
    expect(found.collection.map((v) => v.key)).toEqual(['coll']);
    expect(found.unresolved).toEqual(['off', 'global']);
  });
});
