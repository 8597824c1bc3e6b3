import { coll, folder, req } from '../store/testFixtures';
import type { Collection } from '../store/types';

/** A collection that passes every readiness check; `fields` takes some away. */
export const documentedCollection = (fields: Partial<Collection> = {}) =>
  coll('c', [req('a', { url: '{{baseUrl}}/a', description: 'A' })], [folder('f', [req('b', { url: '{{baseUrl}}/b', description: 'B' })])], {
    description: 'API',
    auth: { type: 'bearer', bearer: { token: 't' } },
    variables: [{ id: 'v', key: 'baseUrl', value: 'x', enabled: true } as never],
    ...fields,
  });
