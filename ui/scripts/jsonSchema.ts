// The jsonSchema assertion: draft-07, every error collected, annotations such
// as "example" allowed, the standard formats known.
import Ajv from 'ajv';
import addFormats from 'ajv-formats';

export const JSON_SCHEMA_FAILED = 'JSON Schema validation failed:';

function newValidator(): Ajv {
  const ajv = new Ajv({ allErrors: true, strict: false });
  addFormats(ajv);
  return ajv;
}

let validator: Ajv | null = null;

/** Throws "JSON Schema validation failed:" and one "<path>: <message>" line per error when data is invalid. */
export function validateJsonSchema(data: unknown, schema: unknown): void {
  validator ??= newValidator();
  // Compiled at every call: a script may pass a different schema under the same $id.
  validator.removeSchema();
  const validate = validator.compile(schema as object);
  if (validate(data)) return;
  const lines = (validate.errors ?? []).map(
    (error) => `${error.instancePath || '/'}: ${error.message || 'Validation error'}`,
  );
  throw new Error([JSON_SCHEMA_FAILED, ...lines].join('\n'));
}
