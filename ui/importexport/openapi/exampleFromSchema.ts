// A sample value for a JSON Schema, as an API description's reader would
// write one by hand. Bounded in depth and in size: a wide schema nested a few
// levels would otherwise expand into millions of values.

type Obj = Record<string, unknown>;
const isObject = (value: unknown): value is Obj => typeof value === 'object' && value !== null && !Array.isArray(value);

export const MAX_EXAMPLE_DEPTH = 6;
export const MAX_EXAMPLE_VALUES = 10_000;

/** Unescapes one JSON Pointer segment ("~1" is "/", "~0" is "~") of a URI fragment. */
function pointerSegment(segment: string): string {
  let text = segment;
  if (text.includes('%')) {
    try {
      text = decodeURIComponent(text);
    } catch {
      // Kept as written.
    }
  }
  return text.replace(/~1/g, '/').replace(/~0/g, '~');
}

/** The value at a local reference ("#/components/…"), or undefined. */
export function resolveJsonPointerRef(ref: unknown, document: unknown): unknown {
  if (typeof ref !== 'string' || !ref.startsWith('#/')) return undefined;
  let node: unknown = document;
  for (const raw of ref.slice(2).split('/')) {
    const key = pointerSegment(raw);
    if (Array.isArray(node)) node = node[Number(key)];
    else if (isObject(node) && Object.prototype.hasOwnProperty.call(node, key)) node = node[key];
    else return undefined;
  }
  return node;
}

/** Follows `$ref` chains of an object (parameters, bodies, path items); a loop ends at undefined. */
export function deref(value: unknown, document: unknown): unknown {
  let node = value;
  for (let hops = 0; hops < 32; hops++) {
    if (!isObject(node) || typeof node.$ref !== 'string') return node;
    node = resolveJsonPointerRef(node.$ref, document);
  }
  return undefined;
}

function sampleString(schema: Obj): string {
  switch (schema.format) {
    case 'date-time':
      return new Date().toISOString();
    case 'date':
      return new Date().toISOString().slice(0, 10);
    case 'email':
      return 'user@example.com';
    default:
      return schema.pattern ? 'example' : 'string';
  }
}

function firstType(type: unknown): unknown {
  if (!Array.isArray(type)) return type;
  return type.find((t) => t !== 'null') ?? type[0];
}

interface Budget {
  left: number;
}

function example(schema: unknown, document: unknown, depth: number, budget: Budget): unknown {
  if (!isObject(schema) || depth > MAX_EXAMPLE_DEPTH || budget.left <= 0) return null;
  budget.left -= 1;
  if (schema.example !== undefined) return schema.example;
  if (schema.default !== undefined) return schema.default;
  if (typeof schema.$ref === 'string') {
    return example(resolveJsonPointerRef(schema.$ref, document), document, depth + 1, budget);
  }
  const choice = Array.isArray(schema.oneOf) ? schema.oneOf : Array.isArray(schema.anyOf) ? schema.anyOf : null;
  if (choice) return example(choice[0], document, depth + 1, budget);
  if (Array.isArray(schema.allOf)) {
    const merged: Obj = {};
    for (const member of schema.allOf) {
      const part = example(member, document, depth + 1, budget);
      if (isObject(part)) Object.assign(merged, part);
    }
    return merged;
  }
  if (Array.isArray(schema.enum) && schema.enum.length > 0) return schema.enum[0];
  const type = schema.type ?? (isObject(schema.properties) ? 'object' : undefined);
  switch (firstType(type)) {
    case 'object': {
      const out: Obj = {};
      if (isObject(schema.properties)) {
        for (const [name, property] of Object.entries(schema.properties)) {
          if (budget.left <= 0) break;
          out[name] = example(property, document, depth + 1, budget);
        }
      }
      return out;
    }
    case 'array':
      return [example(schema.items ?? {}, document, depth + 1, budget)];
    case 'string':
      return sampleString(schema);
    case 'number':
    case 'integer':
      return 0;
    case 'boolean':
      return false;
    default:
      return null;
  }
}

/** A sample value for the schema; null past the depth limit or without a type. */
export function exampleFromSchema(schema: unknown, document: unknown, depth = 0): unknown {
  return example(schema, document, depth, { left: MAX_EXAMPLE_VALUES });
}
