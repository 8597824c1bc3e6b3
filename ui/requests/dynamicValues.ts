// Generators behind "{{$name}}" placeholders. Pure apart from the random source
// and the clock, so the script workers import this module as it is.

/** A uniformly chosen element of a non-empty list. */
export function pickRandom<T>(list: readonly T[]): T {
  return list[Math.floor(Math.random() * list.length)];
}

/** A uniform integer from low to high, both included. */
export function randomIntBetween(low: number, high: number): number {
  return low + Math.floor(Math.random() * (high - low + 1));
}

function pickChar(chars: string): string {
  return chars[Math.floor(Math.random() * chars.length)];
}

function hex(length: number): string {
  let out = '';
  for (let i = 0; i < length; i++) out += pickChar(HEX_DIGITS);
  return out;
}

const HEX_DIGITS = '0123456789abcdef';

/** A version 4 UUID, from the platform when it offers one. */
export function randomUuid(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') {
    try {
      return c.randomUUID();
    } catch {
      // Outside a secure context randomUUID throws; fall through to the same shape.
    }
  }
  return `${hex(8)}-${hex(4)}-4${hex(3)}-${pickRandom(['8', '9', 'a', 'b'])}${hex(3)}-${hex(12)}`;
}

// ------------------------------------------------------------------ word lists

const COMMON_WORDS = [
  'apple', 'river', 'cloud', 'stone', 'light', 'forest', 'ocean', 'field', 'dream', 'paper',
  'green', 'silver', 'rapid', 'quiet', 'bright', 'smart', 'happy', 'simple', 'north', 'south',
  'alpha', 'delta', 'pixel', 'spark', 'orbit', 'maple', 'cedar', 'eagle', 'tiger', 'lemon',
] as const;

// The standard passage, word by word, in order.
const LOREM_WORDS = (
  'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut ' +
  'labore et dolore magna aliqua ut enim ad minim veniam quis nostrud exercitation ullamco ' +
  'laboris nisi ut aliquip ex ea commodo consequat duis aute irure dolor in reprehenderit in ' +
  'voluptate velit esse cillum dolore eu fugiat nulla pariatur excepteur sint occaecat cupidatat ' +
  'non proident sunt in culpa qui officia deserunt mollit anim id est laborum'
).split(' ');

const FIRST_NAMES = [
  'James', 'Mary', 'John', 'Patricia', 'Robert', 'Jennifer', 'Michael', 'Linda', 'William', 'Elizabeth',
  'David', 'Barbara', 'Richard', 'Susan', 'Joseph', 'Jessica', 'Thomas', 'Sarah', 'Charles', 'Karen',
  'Daniel', 'Nancy', 'Matthew', 'Lisa', 'Anthony', 'Emily', 'Mark', 'Emma', 'Steven', 'Olivia',
] as const;

const LAST_NAMES = [
  'Smith', 'Johnson', 'Williams', 'Brown', 'Jones', 'Garcia', 'Miller', 'Davis', 'Rodriguez', 'Martinez',
  'Hernandez', 'Lopez', 'Gonzalez', 'Wilson', 'Anderson', 'Thomas', 'Taylor', 'Moore', 'Jackson', 'Martin',
  'Lee', 'Perez', 'Thompson', 'White', 'Harris', 'Sanchez', 'Clark', 'Ramirez', 'Lewis', 'Robinson',
] as const;

const CITIES = [
  'Tokyo', 'Delhi', 'Shanghai', 'Sao Paulo', 'Mexico City', 'Cairo', 'Mumbai', 'Beijing', 'Dhaka',
  'Osaka', 'New York', 'Karachi', 'Buenos Aires', 'Istanbul', 'Kolkata', 'Manila', 'Lagos',
  'Rio de Janeiro', 'Tianjin', 'Kinshasa', 'Los Angeles', 'Moscow', 'Paris', 'London', 'Jakarta',
] as const;

const COUNTRIES: ReadonlyArray<readonly [string, string]> = [
  ['United States', 'US'], ['Canada', 'CA'], ['Mexico', 'MX'], ['Brazil', 'BR'], ['Argentina', 'AR'],
  ['United Kingdom', 'GB'], ['France', 'FR'], ['Germany', 'DE'], ['Italy', 'IT'], ['Spain', 'ES'],
  ['Netherlands', 'NL'], ['Sweden', 'SE'], ['Poland', 'PL'], ['Japan', 'JP'], ['China', 'CN'],
  ['India', 'IN'], ['South Korea', 'KR'], ['Australia', 'AU'], ['South Africa', 'ZA'], ['Egypt', 'EG'],
];

const STREET_WORDS = [
  'Oak', 'Maple', 'Pine', 'Cedar', 'Elm', 'Willow', 'Birch', 'Spruce', 'Hill', 'Lake',
  'River', 'Valley', 'Meadow', 'Park', 'Washington', 'Lincoln', 'Jefferson', 'Madison', 'Adams', 'Jackson',
] as const;

const STREET_TYPES = [
  'Street', 'Avenue', 'Boulevard', 'Drive', 'Road', 'Lane', 'Court', 'Place', 'Way', 'Circle',
] as const;

const COLORS = [
  'red', 'blue', 'green', 'yellow', 'orange', 'purple', 'pink', 'brown', 'black', 'white',
  'gray', 'cyan', 'magenta', 'teal', 'navy', 'maroon', 'olive', 'lime', 'indigo', 'violet',
] as const;

const JOB_TITLES = [
  'Software Engineer', 'Product Manager', 'Data Scientist', 'UX Designer', 'DevOps Engineer',
  'QA Engineer', 'Project Manager', 'Business Analyst', 'Systems Administrator', 'Marketing Manager',
  'Sales Representative', 'Account Manager', 'Office Manager', 'Technical Writer', 'Solutions Architect',
  'Security Analyst', 'Database Administrator', 'Frontend Developer', 'Backend Developer', 'Engineering Manager',
] as const;

const COMPANY_WORDS = [
  'Acme', 'Globex', 'Initech', 'Umbra', 'Vertex', 'Nimbus', 'Zenith', 'Apex', 'Quantum', 'Horizon',
  'Lumen', 'Nova', 'Orion', 'Pinnacle', 'Summit', 'Vector', 'Stellar', 'Fusion', 'Catalyst', 'Meridian',
] as const;

const COMPANY_SUFFIXES = ['Inc', 'LLC', 'Ltd', 'Corp', 'Group', 'Co', 'Solutions', 'Technologies'] as const;

const CATCH_PHRASES = [
  'Innovate beyond limits',
  'Quality you can trust',
  'Building tomorrow today',
  'Simply better solutions',
  'Your success is our mission',
  'Empowering every idea',
  'Designed for the future',
  'Where ideas take flight',
] as const;

const MIME_TYPES = [
  'application/json', 'application/xml', 'application/pdf', 'application/zip', 'application/octet-stream',
  'text/plain', 'text/html', 'text/csv', 'text/xml', 'image/jpeg', 'image/png', 'image/gif', 'image/webp',
  'audio/mpeg', 'video/mp4', 'multipart/form-data',
] as const;

const FILE_EXTENSIONS = [
  'jpg', 'png', 'pdf', 'txt', 'csv', 'json', 'xml', 'zip', 'mp4', 'mp3', 'html', 'css', 'js', 'ts',
  'yaml', 'md', 'xlsx', 'docx',
] as const;

const CURRENCIES: ReadonlyArray<readonly [string, string]> = [
  ['USD', '$'], ['EUR', '€'], ['GBP', '£'], ['JPY', '¥'], ['CAD', 'CA$'], ['AUD', 'A$'],
  ['CHF', 'Fr'], ['CNY', '¥'], ['INR', '₹'], ['BRL', 'R$'], ['KRW', '₩'], ['MXN', 'MX$'],
];

const DOMAIN_SUFFIXES = ['.com', '.net', '.org', '.io', '.dev', '.co', '.app', '.ai'] as const;

const MONTHS = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
] as const;

const WEEKDAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'] as const;

// Three public web-mail providers and the two names reserved for documentation.
const MAIL_PROVIDERS = ['gmail', 'yahoo', 'outlook', 'example', 'test'] as const;

const NAME_PREFIXES = ['Mr.', 'Mrs.', 'Ms.', 'Dr.', 'Prof.'] as const;
const NAME_SUFFIXES = ['Jr.', 'Sr.', 'II', 'III', 'PhD', 'MD'] as const;
const COMMON_DOC_EXTENSIONS = ['pdf', 'txt', 'csv', 'xlsx', 'docx'] as const;
const COMMON_FILE_TYPES = ['document', 'spreadsheet', 'presentation', 'image', 'video', 'audio'] as const;
const COMMON_FILE_EXTENSIONS = ['pdf', 'txt', 'csv', 'xlsx', 'docx', 'jpg', 'png'] as const;

const ALPHA = 'abcdefghijklmnopqrstuvwxyz';
const ALPHANUMERIC = ALPHA + '0123456789';
const PASSWORD_CHARS = ALPHA + ALPHA.toUpperCase() + '0123456789' + '!@#$%';

/** The word lists, for callers that show or check them. */
export const WORD_LISTS = {
  commonWords: COMMON_WORDS,
  loremWords: LOREM_WORDS,
  firstNames: FIRST_NAMES,
  lastNames: LAST_NAMES,
  cities: CITIES,
  countries: COUNTRIES,
  streetWords: STREET_WORDS,
  streetTypes: STREET_TYPES,
  colors: COLORS,
  jobTitles: JOB_TITLES,
  companyWords: COMPANY_WORDS,
  companySuffixes: COMPANY_SUFFIXES,
  catchPhrases: CATCH_PHRASES,
  mimeTypes: MIME_TYPES,
  fileExtensions: FILE_EXTENSIONS,
  currencies: CURRENCIES,
  domainSuffixes: DOMAIN_SUFFIXES,
  months: MONTHS,
  weekdays: WEEKDAYS,
  mailProviders: MAIL_PROVIDERS,
} as const;

// ------------------------------------------------------------------ generators

const DAY_MS = 86_400_000;

function userName(): string {
  return `${pickRandom(FIRST_NAMES).toLowerCase()}.${pickRandom(LAST_NAMES).toLowerCase()}${randomIntBetween(1, 99)}`;
}

function loremSentence(): string {
  const count = randomIntBetween(6, 12);
  const words: string[] = [];
  for (let i = 0; i < count; i++) words.push(pickRandom(LOREM_WORDS));
  words[0] = words[0].charAt(0).toUpperCase() + words[0].slice(1);
  return words.join(' ') + '.';
}

function repeat(count: number, make: () => string, separator: string): string {
  const parts: string[] = [];
  for (let i = 0; i < count; i++) parts.push(make());
  return parts.join(separator);
}

// Passwords reach real accounts, so they come from the cryptographic source.
function password(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  const lengthByte = new Uint8Array(1);
  c!.getRandomValues(lengthByte);
  const length = 12 + (lengthByte[0] % 9);
  // Rejection sampling keeps every character equally likely.
  const limit = 256 - (256 % PASSWORD_CHARS.length);
  let out = '';
  const buffer = new Uint8Array(64);
  while (out.length < length) {
    c!.getRandomValues(buffer);
    for (let i = 0; i < buffer.length && out.length < length; i++) {
      if (buffer[i] < limit) out += PASSWORD_CHARS[buffer[i] % PASSWORD_CHARS.length];
    }
  }
  return out;
}

function pad(value: number, width: number, radix: number): string {
  return value.toString(radix).padStart(width, '0');
}

type Generator = () => string;

export const DYNAMIC_VARIABLES: Readonly<Record<string, Generator>> = Object.freeze({
  guid: () => randomUuid(),
  randomUUID: () => randomUuid(),
  timestamp: () => String(Math.floor(Date.now() / 1000)),
  isoTimestamp: () => new Date().toISOString(),
  randomInt: () => String(randomIntBetween(0, 1000)),
  randomFloat: () => (Math.random() * 1000).toFixed(2),
  randomBoolean: () => (Math.random() < 0.5 ? 'true' : 'false'),
  randomAlphaNumeric: () => pickChar(ALPHANUMERIC),
  randomAlpha: () => pickChar(ALPHA),
  randomHexadecimal: () => pickChar(HEX_DIGITS),
  randomWord: () => pickRandom(COMMON_WORDS),
  randomWords: () => repeat(randomIntBetween(2, 5), () => pickRandom(COMMON_WORDS), ' '),
  randomLoremWord: () => pickRandom(LOREM_WORDS),
  randomLoremSentence: () => loremSentence(),
  randomLoremParagraph: () => repeat(randomIntBetween(3, 5), loremSentence, ' '),
  randomFirstName: () => pickRandom(FIRST_NAMES),
  randomLastName: () => pickRandom(LAST_NAMES),
  randomFullName: () => `${pickRandom(FIRST_NAMES)} ${pickRandom(LAST_NAMES)}`,
  randomNamePrefix: () => pickRandom(NAME_PREFIXES),
  randomNameSuffix: () => pickRandom(NAME_SUFFIXES),
  randomUserName: () => userName(),
  randomEmail: () => `${userName()}@${pickRandom(MAIL_PROVIDERS)}${pickRandom(['.com', '.net', '.org'])}`,
  randomPassword: () => password(),
  randomPhoneNumber: () =>
    `+1-${randomIntBetween(200, 999)}-${randomIntBetween(200, 999)}-${randomIntBetween(1000, 9999)}`,
  randomJobTitle: () => pickRandom(JOB_TITLES),
  randomIP: () =>
    `${randomIntBetween(1, 254)}.${randomIntBetween(0, 255)}.${randomIntBetween(0, 255)}.${randomIntBetween(1, 254)}`,
  randomIPV6: () => repeat(8, () => pad(randomIntBetween(0, 65535), 4, 16), ':'),
  randomMACAddress: () => repeat(6, () => pad(randomIntBetween(0, 255), 2, 16), ':'),
  randomProtocol: () => pickRandom(['http', 'https']),
  randomDomainSuffix: () => pickRandom(DOMAIN_SUFFIXES),
  randomDomainName: () => pickRandom(COMMON_WORDS) + pickRandom(DOMAIN_SUFFIXES),
  randomUrl: () =>
    `${pickRandom(['http', 'https'])}://${pickRandom(COMMON_WORDS)}${pickRandom(DOMAIN_SUFFIXES)}/${pickRandom(COMMON_WORDS)}`,
  randomCity: () => pickRandom(CITIES),
  randomStreetName: () => `${pickRandom(STREET_WORDS)} ${pickRandom(STREET_TYPES)}`,
  randomStreetAddress: () =>
    `${randomIntBetween(1, 9999)} ${pickRandom(STREET_WORDS)} ${pickRandom(STREET_TYPES)}`,
  randomCountry: () => pickRandom(COUNTRIES)[0],
  randomCountryCode: () => pickRandom(COUNTRIES)[1],
  randomLatitude: () => (Math.random() * 180 - 90).toFixed(6),
  randomLongitude: () => (Math.random() * 360 - 180).toFixed(6),
  randomColor: () => pickRandom(COLORS),
  randomHexColor: () => '#' + pad(randomIntBetween(0, 0xffffff), 6, 16),
  randomCompanyName: () => `${pickRandom(COMPANY_WORDS)} ${pickRandom(COMPANY_SUFFIXES)}`,
  randomCatchPhrase: () => pickRandom(CATCH_PHRASES),
  randomBankAccount: () => String(randomIntBetween(10_000_000, 99_999_999)),
  randomCurrencyCode: () => pickRandom(CURRENCIES)[0],
  randomCurrencySymbol: () => pickRandom(CURRENCIES)[1],
  randomCreditCardMask: () => `xxxx-xxxx-xxxx-${randomIntBetween(1000, 9999)}`,
  randomCurrencyAmount: () => (Math.random() * 10000).toFixed(2),
  randomDateFuture: () => new Date(Date.now() + randomIntBetween(1, 365) * DAY_MS).toISOString(),
  randomDatePast: () => new Date(Date.now() - randomIntBetween(1, 365) * DAY_MS).toISOString(),
  randomDateRecent: () => new Date(Date.now() - randomIntBetween(0, 6) * DAY_MS).toISOString(),
  randomMonth: () => pickRandom(MONTHS),
  randomWeekday: () => pickRandom(WEEKDAYS),
  randomMimeType: () => pickRandom(MIME_TYPES),
  randomFileExtension: () => pickRandom(FILE_EXTENSIONS),
  randomFileName: () => `${pickRandom(COMMON_WORDS)}_${randomIntBetween(1, 999)}.${pickRandom(FILE_EXTENSIONS)}`,
  randomCommonFileName: () => `${pickRandom(COMMON_WORDS)}.${pickRandom(COMMON_DOC_EXTENSIONS)}`,
  randomCommonFileType: () => pickRandom(COMMON_FILE_TYPES),
  randomCommonFileExtension: () => pickRandom(COMMON_FILE_EXTENSIONS),
  randomSemver: () => `${randomIntBetween(0, 9)}.${randomIntBetween(0, 20)}.${randomIntBetween(0, 99)}`,
});

export const DYNAMIC_VARIABLE_DESCRIPTIONS: Readonly<Record<string, string>> = Object.freeze({
  guid: 'A randomly generated UUID v4',
  randomUUID: 'A randomly generated UUID v4',
  timestamp: 'Current Unix timestamp in seconds',
  isoTimestamp: 'Current date and time in ISO 8601 format',
  randomInt: 'A random integer between 0 and 1000',
  randomFloat: 'A random floating-point number between 0 and 1000',
  randomBoolean: 'A random boolean value (true or false)',
  randomAlphaNumeric: 'A random alphanumeric character (a–z, 0–9)',
  randomAlpha: 'A random lowercase alphabetic character (a–z)',
  randomHexadecimal: 'A random hexadecimal character (0–9, a–f)',
  randomWord: 'A random English word',
  randomWords: 'A random sequence of 2–5 English words',
  randomLoremWord: 'A random Lorem Ipsum word',
  randomLoremSentence: 'A random Lorem Ipsum sentence',
  randomLoremParagraph: 'A random Lorem Ipsum paragraph',
  randomFirstName: 'A random first name',
  randomLastName: 'A random last name',
  randomFullName: 'A random full name (first + last)',
  randomNamePrefix: 'A random name prefix (Mr., Mrs., Dr., etc.)',
  randomNameSuffix: 'A random name suffix (Jr., Sr., PhD, etc.)',
  randomUserName: 'A random username in firstname.lastname99 format',
  randomEmail: 'A random email address',
  randomPassword: 'A random password (12–20 characters)',
  randomPhoneNumber: 'A random US phone number in +1-xxx-xxx-xxxx format',
  randomJobTitle: 'A random job title',
  randomIP: 'A random IPv4 address',
  randomIPV6: 'A random IPv6 address',
  randomMACAddress: 'A random MAC address',
  randomProtocol: 'A random HTTP protocol (http or https)',
  randomDomainSuffix: 'A random domain suffix (.com, .net, .io, etc.)',
  randomDomainName: 'A random domain name',
  randomUrl: 'A random URL',
  randomCity: 'A random city name',
  randomStreetName: 'A random street name',
  randomStreetAddress: 'A random full street address',
  randomCountry: 'A random country name',
  randomCountryCode: 'A random ISO 3166-1 alpha-2 country code',
  randomLatitude: 'A random latitude coordinate (−90 to 90)',
  randomLongitude: 'A random longitude coordinate (−180 to 180)',
  randomColor: 'A random color name',
  randomHexColor: 'A random hex color code (e.g. #a3f2c1)',
  randomCompanyName: 'A random company name',
  randomCatchPhrase: 'A random marketing catch phrase',
  randomBankAccount: 'A random 8-digit bank account number',
  randomCurrencyCode: 'A random ISO 4217 currency code (e.g. USD)',
  randomCurrencySymbol: 'A random currency symbol (e.g. $, €, £)',
  randomCreditCardMask: 'A masked credit card number (xxxx-xxxx-xxxx-NNNN)',
  randomCurrencyAmount: 'A random monetary amount up to 10,000',
  randomDateFuture: 'A random date within the next 365 days (ISO 8601)',
  randomDatePast: 'A random date within the past 365 days (ISO 8601)',
  randomDateRecent: 'A random date within the past week (ISO 8601)',
  randomMonth: 'A random month name',
  randomWeekday: 'A random weekday name',
  randomMimeType: 'A random MIME type',
  randomFileExtension: 'A random file extension',
  randomFileName: 'A random file name with extension',
  randomCommonFileName: 'A random common document file name',
  randomCommonFileType: 'A random common file type (document, image, etc.)',
  randomCommonFileExtension: 'A random common file extension (pdf, txt, csv, etc.)',
  randomSemver: 'A random semantic version string (e.g. 1.4.27)',
});

const hasOwn = Object.prototype.hasOwnProperty;

/** The generator's text for a name without its "$", or undefined for an unknown name. */
export function generateDynamicValue(name: string): string | undefined {
  return hasOwn.call(DYNAMIC_VARIABLES, name) ? DYNAMIC_VARIABLES[name]() : undefined;
}
