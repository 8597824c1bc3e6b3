// The store's first state. Until the page database is wired in, every start is
// a first run: the default workspace with the sample collection and environments.
import type { RootState } from './rootReducer';
import { createDefaultCollections, createSampleEnvironments } from './sampleData';
import { DEFAULT_WORKSPACE_ID } from './types';

export async function loadInitialState(): Promise<Partial<RootState>> {
  const environments = createSampleEnvironments();
  return {
    collections: { collections: createDefaultCollections(DEFAULT_WORKSPACE_ID) },
    environments: {
      environments,
      activeEnvironmentId: environments[0]?.id ?? null,
      globalVariables: [],
    },
  };
}
