// Sample data written on the first run, so a new user has something to send.
import { newId } from './ids';
import type { Collection, Environment } from './types';
import { DEFAULT_WORKSPACE_ID } from './types';

export const DEFAULT_COLLECTION_ID = 'default-collection';

export function createDefaultCollection(workspaceId: string): Collection {
  return {
    id: DEFAULT_COLLECTION_ID,
    name: 'Default Collection',
    workspaceId,
    description: 'A sample collection for demo purposes.',
    folders: [],
    requests: [
      {
        id: newId(),
        name: 'Get Countries',
        method: 'GET',
        url: 'https://restcountries.com/v3.1/all',
        params: [],
        headers: [],
        body: { type: 'none' },
      },
      {
        id: newId(),
        name: 'Create Post',
        method: 'POST',
        url: 'https://jsonplaceholder.typicode.com/posts',
        params: [],
        headers: [{ id: newId(), key: 'Content-type', value: 'application/json; charset=UTF-8', enabled: true }],
        body: {
          type: 'raw',
          subType: 'json',
          content: JSON.stringify({ title: 'foo', body: 'bar', userId: 1 }, null, 2),
        },
      },
    ],
  };
}

export function createDefaultCollections(workspaceId: string): Collection[] {
  return [createDefaultCollection(workspaceId)];
}

export function createSampleEnvironments(): Environment[] {
  return [
    {
      id: newId(),
      name: 'Development',
      variables: [
        { id: newId(), key: 'baseUrl', value: 'https://dev.api.example.com' },
        { id: newId(), key: 'apiKey', value: 'stg-plume-wand' },
      ],
    },
    {
      id: newId(),
      name: 'Production',
      variables: [
        { id: newId(), key: 'baseUrl', value: 'https://api.example.com' },
        { id: newId(), key: 'apiKey', value: 'live-amber-fox1' },
      ],
    },
  ];
}

export const SAMPLE_DATA: { collections: Collection[]; environments: Environment[] } = {
  collections: createDefaultCollections(DEFAULT_WORKSPACE_ID),
  environments: createSampleEnvironments(),
};
