import { describe, expect, it } from 'vitest';
import { autoHeaderRows, CORRELATION_PLACEHOLDER } from './autoHeaders';
import { bulkLineParts } from './bulkHighlighting';
import { bulkTextMatchesRows, bulkTextToKeyValues, keyValuesToBulkText } from './bulkText';
import { applyCompletion, fieldSuggestions, openPlaceholderAt, urlSuggestions } from './completion';
import { filterHeaderSuggestions, HEADER_SUGGESTIONS } from './headerSuggestions';
import { highlightVariableSegments, highlightVariablesHtml, tokenAt, type HighlightMaps } from './highlight';
import { scopedVariables, variableValueMaps } from './variableLookups';

describe('bulk text', () => {
  it.each([
    ['//k: v', { key: 'k', value: ' v', enabled: false }],
    ['a=b=c', { key: 'a', value: 'b=c', enabled: true }],
    ['url: http://x', { key: 'url', value: ' http://x', enabled: true }],
    ['  token = {{t}}  ', { key: 'token', value: ' {{t}}', enabled: true }],
    ['justakey', { key: 'justakey', value: '', enabled: true }],
    ['// off', { key: 'off', value: '', enabled: false }],
  ])('line %j reads as %j', (line, row) => {
    expect(bulkTextToKeyValues(line)).toEqual([row]);
  });

  it('empty lines become empty rows; an empty text has none', () => {
    expect(bulkTextToKeyValues('a=1\n\nb=2')).toEqual([
      { key: 'a', value: '1', enabled: true },
      { key: '', value: '', enabled: true },
      { key: 'b', value: '2', enabled: true },
    ]);
    expect(bulkTextToKeyValues('')).toEqual([]);
  });

  it('rows become trimmed lines, disabled ones commented, empty ones dropped', () => {
    const rows = [
      { key: ' a ', value: ' 1 ', enabled: true },
      { key: '', value: '', enabled: true },
      { key: 'b', value: 'x=y', enabled: false },
    ];
    expect(keyValuesToBulkText(rows)).toBe('a=1\n//b=x=y');
  });

  it('tells a text typed by the user from one that no longer matches the rows', () => {
    const rows = [{ key: 'a', value: '1', enabled: true }];
    expect(bulkTextMatchesRows('a=1', rows)).toBe(true);
    expect(bulkTextMatchesRows('a=2', rows)).toBe(false);
    expect(bulkTextMatchesRows('a=1\n', rows)).toBe(false);
  });

  it('marks comment, key, separator and value of a line', () => {
    expect(bulkLineParts('  //x=1')).toEqual({ comment: [2, 7] });
    expect(bulkLineParts('k: v')).toEqual({ key: [0, 1], separator: [1, 2], value: [2, 4] });
    expect(bulkLineParts('=v')).toEqual({ separator: [0, 1], value: [1, 2] });
  });
});

describe('completion', () => {
  it.each([
    ['{{ba', 4, { start: 0, typed: 'ba' }],
    ['{{a}}/{{b', 9, { start: 6, typed: 'b' }],
    ['{{a}}', 5, null],
    ['x{{', 3, { start: 1, typed: '' }],
    ['plain', 5, null],
  ])('open placeholder in %j at %d', (text, caret, expected) => {
    expect(openPlaceholderAt(text, caret)).toEqual(expected);
  });

  it.each([
    ['{{ba}}', 4, '{{baseUrl}}'],
    ['{{ba}/users', 4, '{{baseUrl}}/users'],
    ['{{ba/users', 4, '{{baseUrl}}/users'],
    ['x {{ba}} {{y}}', 6, 'x {{baseUrl}} {{y}}'],
  ])('accepting "baseUrl" in %j gives %j', (text, caret, expected) => {
    const start = openPlaceholderAt(text, caret)!.start;
    const result = applyCompletion(text, caret, start, 'baseUrl');
    expect(result.text).toBe(expected);
    expect(result.caret).toBe(start + '{{baseUrl}}'.length);
  });

  const maps: HighlightMaps = {
    env: { baseUrl: 'https://api.example.test/v1/with/a/very/long/path/here', token: 's3cret' },
    envTypes: { token: 'secret' },
    collection: { baseUrl: 'shadowed', colVar: 'c' },
    vaultKeys: new Set(['apiKey']),
  };

  it('offers environment, then unshadowed collection variables, then vault keys', () => {
    expect(urlSuggestions('', maps).map((s) => [s.label, s.kind])).toEqual([
      ['baseUrl', 'environment'],
      ['token', 'environment'],
      ['colVar', 'collection'],
      ['vault:apiKey', 'vault'],
    ]);
    const [base, token] = urlSuggestions('', maps);
    expect(base.detail).toBe('https://api.example.test/v1/with/a/very/…');
    expect(token.detail).toBe('••••••');
    expect(urlSuggestions('BA', maps).map((s) => s.label)).toEqual(['baseUrl']);
    expect(urlSuggestions('vault:a', maps).map((s) => s.label)).toEqual(['vault:apiKey']);
  });

  it('offers dynamic values for "$" by name prefix, any case', () => {
    const labels = urlSuggestions('$RANDOMUu', maps).map((s) => s.label);
    expect(labels).toEqual(['$randomUUID']);
    expect(urlSuggestions('$', maps).length).toBeGreaterThan(50);
    expect(urlSuggestions('$guid', maps)[0].detail).toBe('A randomly generated UUID v4');
  });

  it('value fields match scoped variables containing the text', () => {
    const scoped = scopedVariables(
      [{ id: '1', key: 'globalHost', value: 'g' }],
      [{ id: '2', key: 'host', value: 'c' }],
      { id: 'e', name: 'E', variables: [{ id: '3', key: 'host', value: 'e' }, { id: '4', key: 'off', value: 'x', enabled: false }] },
    );
    expect(scoped.map((s) => [s.key, s.source, s.value])).toEqual([
      ['globalHost', 'global', 'g'],
      ['host', 'environment', 'e'],
    ]);
    expect(fieldSuggestions('OST', scoped).map((s) => s.key)).toEqual(['globalHost', 'host']);
    expect(fieldSuggestions('off', scoped)).toEqual([]);
  });
});

describe('highlighting', () => {
  const maps: HighlightMaps = {
    env: { host: 'h', pw: 'hunter2' },
    envTypes: { pw: 'secret' },
    collection: { c: 'cv' },
    vaultKeys: new Set(['k']),
  };

  it('classifies each token by where its name resolves', () => {
    const segments = highlightVariableSegments('{{ host }}/{{c}}/{{$guid}}/{{vault:k}}/{{vault:x}}/{{nope}}', maps);
    expect(segments.filter((s) => s.kind).map((s) => [s.name, s.kind])).toEqual([
      ['host', 'environment'],
      ['c', 'collection'],
      ['$guid', 'dynamic'],
      ['vault:k', 'vault'],
      ['vault:x', 'unresolved'],
      ['nope', 'unresolved'],
    ]);
    expect(tokenAt(segments, 0)?.name).toBe('host');
    expect(tokenAt(segments, 10)).toBeNull();
  });

  it('titles mask secrets and name sources when asked', () => {
    const titles = highlightVariableSegments('{{pw}}{{host}}{{c}}{{x}}', maps, {
      maskSecrets: true,
      showSources: true,
      unresolvedTitle: 'Unresolved — double-click to add',
    }).map((s) => s.title);
    expect(titles).toEqual(['•••• (env)', 'h (env)', 'cv (collection)', 'Unresolved — double-click to add']);
  });

  it('escapes text and titles built from imported values', () => {
    const hostile = '"><img src=x onerror=alert(1)>';
    const html = highlightVariablesHtml(`<b>{{evil}}</b>`, { values: { evil: hostile } }, {}, new Set());
    const holder = document.createElement('div');
    holder.innerHTML = html;
    expect(holder.querySelector('img')).toBeNull();
    expect(holder.querySelector('b')).toBeNull();
    expect(holder.textContent).toBe('<b>{{evil}}</b>');
    expect(holder.querySelector('span')?.getAttribute('title')).toBe(hostile);
  });

  it('draws the placeholder for an empty text', () => {
    expect(highlightVariablesHtml('', { values: {} }, {}, new Set(), { placeholder: '<Value>' })).toBe(
      '<span class="tv-var-placeholder" style="font-style:italic">&lt;Value&gt;</span>',
    );
  });
});

describe('lookups and suggestions', () => {
  it('value maps skip disabled rows and empty values only when asked', () => {
    const rows = [
      { key: 'a', value: '1', enabled: false },
      { key: 'b', value: '' },
      { key: 'constructor', value: 'c', type: 'secret' as const },
    ];
    expect(Object.keys(variableValueMaps(rows).values)).toEqual(['a', 'b', 'constructor']);
    expect(Object.keys(variableValueMaps(rows, { requireEnabled: true, requireValue: true }).values)).toEqual(['constructor']);
    expect(variableValueMaps(rows).types.constructor).toBe('secret');
  });

  it('header suggestions hold the 128 standard names, filtered by contained text and sorted', () => {
    expect(HEADER_SUGGESTIONS).toHaveLength(128);
    const names = filterHeaderSuggestions('content-t').map((s) => s.name);
    expect(names).toEqual(['Content-Type', 'X-Content-Type-Options']);
    expect(filterHeaderSuggestions('  ')).toHaveLength(128);
  });

  it.each([
    [{ sendNoCacheHeader: true, sendUuidTokenHeader: true }, [{ key: 'pragma' }], ['Cache-Control', 'Tivoro-Correlation-ID']],
    [{ sendNoCacheHeader: true, sendUuidTokenHeader: false }, [], ['Cache-Control', 'Pragma']],
    [{ sendNoCacheHeader: false, sendUuidTokenHeader: true }, [{ key: 'TIVORO-CORRELATION-ID' }], []],
    [{ sendNoCacheHeader: false, sendUuidTokenHeader: false }, [], []],
  ])('automatic rows for %j with rows %j', (settings, rows, expected) => {
    const auto = autoHeaderRows(rows, settings);
    expect(auto.map((r) => r.name)).toEqual(expected);
    const correlation = auto.find((r) => r.name === 'Tivoro-Correlation-ID');
    if (correlation) expect(correlation.value).toBe(CORRELATION_PLACEHOLDER);
  });
});
