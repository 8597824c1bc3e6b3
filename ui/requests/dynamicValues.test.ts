import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DYNAMIC_VARIABLES,
  DYNAMIC_VARIABLE_DESCRIPTIONS,
  WORD_LISTS,
  generateDynamicValue,
  randomIntBetween,
  randomUuid,
} from './dynamicValues';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const ISO = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const oneOf = (list: readonly string[]) => new RegExp('^(?:' + list.map(escape).join('|') + ')$');
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const alt = (list: readonly string[]) => '(?:' + list.map(escape).join('|') + ')';
const lower = (list: readonly string[]) => list.map((w) => w.toLowerCase());

const L = WORD_LISTS;
const common = alt(L.commonWords);
const lorem = alt(L.loremWords);
const loremCap = alt(L.loremWords.map((w) => w[0].toUpperCase() + w.slice(1)));
const sentence = `${loremCap}(?: ${lorem}){5,11}\\.`;
const suffix = alt(L.domainSuffixes);
const street = `${alt(L.streetWords)} ${alt(L.streetTypes)}`;
const user = `${alt(lower(L.firstNames))}\\.${alt(lower(L.lastNames))}(?:[1-9]|[1-9]\\d)`;
const byte = '(?:\\d|[1-9]\\d|1\\d\\d|2[0-4]\\d|25[0-5])';
const byteNoEnds = '(?:[1-9]|[1-9]\\d|1\\d\\d|2[0-4]\\d|25[0-4])';
const num = (from: number, to: number) => (text: string) => {
  const n = Number(text);
  return /^\d+$/.test(text) && n >= from && n <= to;
};
const fixed = (decimals: number, from: number, to: number) => (text: string) => {
  const n = Number(text);
  return new RegExp(`^-?\\d+\\.\\d{${decimals}}$`).test(text) && n >= from && n <= to;
};
const daysFromNow = (from: number, to: number) => (text: string) => {
  if (!ISO.test(text)) return false;
  const days = (Date.parse(text) - Date.now()) / 86_400_000;
  // A few milliseconds pass between generating and checking.
  return days >= from - 0.001 && days <= to + 0.001 && Math.abs(days - Math.round(days)) < 0.001;
};

type Check = RegExp | ((text: string) => boolean);

// One row per generator, in the table's order.
const FORMATS: Array<[string, Check]> = [
  ['guid', UUID],
  ['randomUUID', UUID],
  ['timestamp', (t) => /^\d{10}$/.test(t) && Math.abs(Number(t) - Date.now() / 1000) < 2],
  ['isoTimestamp', (t) => ISO.test(t) && Math.abs(Date.parse(t) - Date.now()) < 2000],
  ['randomInt', num(0, 1000)],
  ['randomFloat', fixed(2, 0, 1000)],
  ['randomBoolean', /^(?:true|false)$/],
  ['randomAlphaNumeric', /^[a-z0-9]$/],
  ['randomAlpha', /^[a-z]$/],
  ['randomHexadecimal', /^[0-9a-f]$/],
  ['randomWord', new RegExp(`^${common}$`)],
  ['randomWords', new RegExp(`^${common}(?: ${common}){1,4}$`)],
  ['randomLoremWord', new RegExp(`^${lorem}$`)],
  ['randomLoremSentence', new RegExp(`^${sentence}$`)],
  ['randomLoremParagraph', new RegExp(`^${sentence}(?: ${sentence}){2,4}$`)],
  ['randomFirstName', oneOf(L.firstNames)],
  ['randomLastName', oneOf(L.lastNames)],
  ['randomFullName', new RegExp(`^${alt(L.firstNames)} ${alt(L.lastNames)}$`)],
  ['randomNamePrefix', /^(?:Mr\.|Mrs\.|Ms\.|Dr\.|Prof\.)$/],
  ['randomNameSuffix', /^(?:Jr\.|Sr\.|II|III|PhD|MD)$/],
  ['randomUserName', new RegExp(`^${user}$`)],
  ['randomEmail', new RegExp(`^${user}@${alt(L.mailProviders)}\\.(?:com|net|org)$`)],
  ['randomPassword', /^[a-zA-Z0-9!@#$%]{12,20}$/],
  ['randomPhoneNumber', /^\+1-[2-9]\d\d-[2-9]\d\d-[1-9]\d{3}$/],
  ['randomJobTitle', oneOf(L.jobTitles)],
  ['randomIP', new RegExp(`^${byteNoEnds}\\.${byte}\\.${byte}\\.${byteNoEnds}$`)],
  ['randomIPV6', /^[0-9a-f]{4}(?::[0-9a-f]{4}){7}$/],
  ['randomMACAddress', /^[0-9a-f]{2}(?::[0-9a-f]{2}){5}$/],
  ['randomProtocol', /^https?$/],
  ['randomDomainSuffix', oneOf(L.domainSuffixes)],
  ['randomDomainName', new RegExp(`^${common}${suffix}$`)],
  ['randomUrl', new RegExp(`^https?://${common}${suffix}/${common}$`)],
  ['randomCity', oneOf(L.cities)],
  ['randomStreetName', new RegExp(`^${street}$`)],
  ['randomStreetAddress', new RegExp(`^[1-9]\\d{0,3} ${street}$`)],
  ['randomCountry', oneOf(L.countries.map((c) => c[0]))],
  ['randomCountryCode', oneOf(L.countries.map((c) => c[1]))],
  ['randomLatitude', fixed(6, -90, 90)],
  ['randomLongitude', fixed(6, -180, 180)],
  ['randomColor', oneOf(L.colors)],
  ['randomHexColor', /^#[0-9a-f]{6}$/],
  ['randomCompanyName', new RegExp(`^${alt(L.companyWords)} ${alt(L.companySuffixes)}$`)],
  ['randomCatchPhrase', oneOf(L.catchPhrases)],
  ['randomBankAccount', /^[1-9]\d{7}$/],
  ['randomCurrencyCode', oneOf(L.currencies.map((c) => c[0]))],
  ['randomCurrencySymbol', oneOf(L.currencies.map((c) => c[1]))],
  ['randomCreditCardMask', /^xxxx-xxxx-xxxx-[1-9]\d{3}$/],
  ['randomCurrencyAmount', fixed(2, 0, 10000)],
  ['randomDateFuture', daysFromNow(1, 365)],
  ['randomDatePast', daysFromNow(-365, -1)],
  ['randomDateRecent', daysFromNow(-6, 0)],
  ['randomMonth', oneOf(L.months)],
  ['randomWeekday', oneOf(L.weekdays)],
  ['randomMimeType', oneOf(L.mimeTypes)],
  ['randomFileExtension', oneOf(L.fileExtensions)],
  ['randomFileName', new RegExp(`^${common}_[1-9]\\d{0,2}\\.${alt(L.fileExtensions)}$`)],
  ['randomCommonFileName', new RegExp(`^${common}\\.(?:pdf|txt|csv|xlsx|docx)$`)],
  ['randomCommonFileType', /^(?:document|spreadsheet|presentation|image|video|audio)$/],
  ['randomCommonFileExtension', /^(?:pdf|txt|csv|xlsx|docx|jpg|png)$/],
  ['randomSemver', /^\d\.(?:\d|1\d|20)\.\d{1,2}$/],
];

describe('dynamic value table', () => {
  it('holds 60 generators and descriptions, in the same order', () => {
    expect(Object.keys(DYNAMIC_VARIABLES)).toHaveLength(60);
    expect(Object.keys(DYNAMIC_VARIABLE_DESCRIPTIONS)).toEqual(Object.keys(DYNAMIC_VARIABLES));
    expect(FORMATS.map(([name]) => name)).toEqual(Object.keys(DYNAMIC_VARIABLES));
  });

  it.each(FORMATS)('%s has its format over many draws', (name, check) => {
    for (let i = 0; i < 300; i++) {
      const value = generateDynamicValue(name)!;
      const ok = check instanceof RegExp ? check.test(value) : check(value);
      if (!ok) expect.fail(`${name} produced ${JSON.stringify(value)}`);
    }
  });

  it('answers undefined for unknown names, including inherited object members', () => {
    expect(generateDynamicValue('nope')).toBeUndefined();
    expect(generateDynamicValue('constructor')).toBeUndefined();
    expect(generateDynamicValue('toString')).toBeUndefined();
  });
});

describe('word lists', () => {
  it('keeps the standard lorem passage word for word', () => {
    const passage =
      'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et ' +
      'dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ' +
      'ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu ' +
      'fugiat nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt ' +
      'mollit anim id est laborum.';
    expect(L.loremWords).toEqual(passage.toLowerCase().replace(/[.,]/g, '').split(' '));
    expect(L.loremWords[0]).toBe('lorem');
    expect(L.loremWords[L.loremWords.length - 1]).toBe('laborum');
  });

  it.each([
    ['commonWords', 30],
    ['firstNames', 30],
    ['lastNames', 30],
    ['cities', 25],
    ['countries', 20],
    ['streetWords', 20],
    ['streetTypes', 10],
    ['colors', 20],
    ['jobTitles', 20],
    ['companyWords', 20],
    ['companySuffixes', 8],
    ['catchPhrases', 8],
    ['mimeTypes', 16],
    ['fileExtensions', 18],
    ['currencies', 12],
    ['domainSuffixes', 8],
    ['months', 12],
    ['weekdays', 7],
  ] as const)('%s has %i distinct entries', (list, size) => {
    const entries = (L[list] as readonly unknown[]).map((e) => JSON.stringify(e));
    expect(entries).toHaveLength(size);
    expect(new Set(entries).size).toBe(size);
  });

  it('lists months from January and weekdays from Monday', () => {
    expect(L.months[0]).toBe('January');
    expect(L.months[11]).toBe('December');
    expect(L.weekdays[0]).toBe('Monday');
    expect(L.weekdays[6]).toBe('Sunday');
  });
});

describe('random helpers', () => {
  afterEach(() => vi.restoreAllMocks());

  it('randomIntBetween reaches both ends', () => {
    const seen = new Set<number>();
    for (let i = 0; i < 2000; i++) seen.add(randomIntBetween(1, 3));
    expect([...seen].sort()).toEqual([1, 2, 3]);
  });

  it('randomPassword draws from the cryptographic source', () => {
    const spy = vi.spyOn(globalThis.crypto, 'getRandomValues');
    const random = vi.spyOn(Math, 'random');
    const value = DYNAMIC_VARIABLES.randomPassword();
    expect(value).toMatch(/^[a-zA-Z0-9!@#$%]{12,20}$/);
    expect(spy).toHaveBeenCalled();
    expect(random).not.toHaveBeenCalled();
  });

  it('randomPassword covers all lengths from 12 to 20', () => {
    const lengths = new Set<number>();
    for (let i = 0; i < 2000; i++) lengths.add(DYNAMIC_VARIABLES.randomPassword().length);
    expect([...lengths].sort((a, b) => a - b)).toEqual([12, 13, 14, 15, 16, 17, 18, 19, 20]);
  });

  it('randomUuid keeps the v4 shape without the platform source', () => {
    vi.spyOn(globalThis.crypto, 'randomUUID').mockImplementation(() => {
      throw new Error('insecure context');
    });
    for (let i = 0; i < 100; i++) expect(randomUuid()).toMatch(UUID);
  });
});
