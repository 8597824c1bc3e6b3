// vk.response: the response of the request under test, with its assertions.
import { expect } from 'chai';
import type { ResponseRecord } from '../store/types';
import { hasOwn } from './maps';

export const NOT_JSON_MESSAGE = 'Response body is not valid JSON';

type SchemaValidator = (data: unknown, schema: unknown) => void;

// The validator is a large module: a worker loads it only for scripts that use it.
let schemaValidator: SchemaValidator | null = null;

export function provideSchemaValidator(validator: SchemaValidator): void {
  schemaValidator = validator;
}

export interface HeaderAccessor {
  get(name: string): string | string[] | undefined;
  all(): Record<string, string | string[]>;
}

/** Names compared in lower case; of two that differ only in case, the later wins. */
export function createHeaderAccessor(headers: unknown): HeaderAccessor {
  const source = headers && typeof headers === 'object' ? (headers as Record<string, string | string[]>) : {};
  const byLowerName = new Map<string, string | string[]>();
  for (const name of Object.keys(source)) byLowerName.set(name.toLowerCase(), source[name]!);
  return {
    get: (name) => byLowerName.get(String(name).toLowerCase()),
    all: () => ({ ...source }),
  };
}

/** Walks dot-separated own keys; stops at the first empty, zero or missing value and answers it. */
export function getByPath(value: unknown, path: string): unknown {
  let current = value;
  for (const key of String(path).split('.')) {
    if (!current) return current;
    if (typeof current !== 'object' || !hasOwn(current, key)) return undefined;
    current = (current as Record<string, unknown>)[key];
  }
  return current;
}

/** The body as text: a text unchanged, anything else as its JSON text (absent: two quotes). */
export function bodyText(body: unknown): string {
  if (typeof body === 'string') return body;
  return JSON.stringify(body === undefined ? '' : body) ?? '';
}

type Assertion = ReturnType<typeof expect>;

export interface ResponseApi {
  code: number;
  status: string;
  responseTime: number;
  headers: HeaderAccessor;
  text(): string;
  json(): unknown;
  to: {
    have: {
      status(expected: unknown): void;
      header(name: string, value?: unknown): void;
      body(part: string): void;
      jsonBody(path?: string): Assertion;
      jsonSchema(schema: unknown): void;
    };
    be: {
      readonly ok: void;
      readonly accepted: void;
      readonly badRequest: void;
      readonly unauthorized: void;
      readonly forbidden: void;
      readonly notFound: void;
      readonly serverError: void;
    };
  };
}

export function createResponseApi(response: ResponseRecord | undefined): ResponseApi {
  const code = Number(response?.status ?? 0);
  const statusText = String(response?.statusText ?? '');
  const body = response?.body;
  const headers = createHeaderAccessor(response?.headers);
  const text = () => bodyText(body);
  const json = (): unknown => {
    if (body !== null && typeof body === 'object') return body;
    try {
      return JSON.parse(text());
    } catch {
      throw new Error(NOT_JSON_MESSAGE);
    }
  };
  const statusIs = (expected: number) => () => {
    expect(code).to.equal(expected);
  };
  const statusWithin = (low: number, high: number) => () => {
    expect(code).to.be.within(low, high);
  };
  // Read, not called: each getter asserts.
  const be = Object.defineProperties({} as ResponseApi['to']['be'], {
    ok: { get: statusWithin(200, 299), enumerable: true },
    accepted: { get: statusIs(202), enumerable: true },
    badRequest: { get: statusIs(400), enumerable: true },
    unauthorized: { get: statusIs(401), enumerable: true },
    forbidden: { get: statusIs(403), enumerable: true },
    notFound: { get: statusIs(404), enumerable: true },
    serverError: { get: statusWithin(500, 599), enumerable: true },
  });
  return {
    code,
    status: statusText,
    responseTime: Number(response?.time ?? 0),
    headers,
    text,
    json,
    to: {
      have: {
        status(expected) {
          if (typeof expected === 'number') expect(code).to.equal(expected);
          else expect(statusText).to.equal(expected);
        },
        header(name, value) {
          const actual = headers.get(name);
          expect(actual, `header ${name}`).to.exist;
          if (value !== undefined) expect(actual).to.equal(value);
        },
        body(part) {
          expect(text()).to.include(part);
        },
        jsonBody(path) {
          const parsed = json();
          return path === undefined ? expect(parsed) : expect(getByPath(parsed, path));
        },
        jsonSchema(schema) {
          if (!schemaValidator) throw new Error('JSON Schema validation is not available to this script.');
          schemaValidator(json(), schema);
        },
      },
      be,
    },
  };
}
