import { describe, expect, it } from 'vitest';
import type { EnvironmentsState } from '../types';
import {
  deleteEnvironment,
  duplicateEnvironment,
  environmentsReducer,
  setActiveEnvironment,
  upsertActiveEnvVariable,
} from './environmentsSlice';

function sample(active: string | null = 'e1'): EnvironmentsState {
  return {
    environments: [
      {
        id: 'e1',
        name: 'Dev',
        color: '#f00',
        workspaceId: 'ws-2',
        variables: [
          { id: 'v1', key: 'host', value: 'dev.test', enabled: true, type: 'default' },
          { id: 'v2', key: 'token', value: 's3cret', enabled: true, type: 'secret' },
        ],
      },
      { id: 'e2', name: 'Prod', variables: [] },
    ],
    activeEnvironmentId: active,
    globalVariables: [],
  };
}

describe('environments', () => {
  it('duplicateEnvironment copies with new ids, blanks secrets and keeps colour and workspace', () => {
    const next = environmentsReducer(sample(), duplicateEnvironment('e1'));
    const copy = next.environments[2];
    expect(copy.id).toMatch(/^env-[0-9a-f-]{36}$/);
    expect(copy).toMatchObject({ name: 'Dev (Copy)', color: '#f00', workspaceId: 'ws-2' });
    expect(copy.variables.map((v) => [v.key, v.value])).toEqual([['host', 'dev.test'], ['token', '']]);
    expect(copy.variables.map((v) => v.id)).not.toContain('v1');
    expect(copy.variables.map((v) => v.id)).not.toContain('v2');
    // The source keeps its secret.
    expect(next.environments[0].variables[1].value).toBe('s3cret');
  });

  it.each<[string, string | null, string, string | null]>([
    ['the active one: the first remaining becomes active', 'e1', 'e1', 'e2'],
    ['an inactive one: the active stays', 'e2', 'e1', 'e2'],
    ['the active last one: the first remaining becomes active', 'e2', 'e2', 'e1'],
  ])('deleteEnvironment of %s', (_name, active, id, expected) => {
    expect(environmentsReducer(sample(active), deleteEnvironment(id)).activeEnvironmentId).toBe(expected);
  });

  it('deleting the only environment leaves none active', () => {
    const state: EnvironmentsState = { environments: [{ id: 'e1', name: 'x', variables: [] }], activeEnvironmentId: 'e1', globalVariables: [] };
    expect(environmentsReducer(state, deleteEnvironment('e1'))).toEqual({ environments: [], activeEnvironmentId: null, globalVariables: [] });
  });

  it.each([['', null], ['e2', 'e2']])('setActiveEnvironment(%j) stores %j', (id, expected) => {
    expect(environmentsReducer(sample(), setActiveEnvironment(id)).activeEnvironmentId).toBe(expected);
  });

  it.each([
    ['updates the first variable with that key', 'host', [['host', 'new'], ['token', 's3cret']]],
    ['appends an unknown key as a default variable', 'extra', [['host', 'dev.test'], ['token', 's3cret'], ['extra', 'new']]],
  ])('upsertActiveEnvVariable %s', (_name, key, expected) => {
    const next = environmentsReducer(sample(), upsertActiveEnvVariable({ key, value: 'new' }));
    expect(next.environments[0].variables.map((v) => [v.key, v.value])).toEqual(expected);
    if (key === 'extra') {
      expect(next.environments[0].variables[2]).toMatchObject({ initialValue: '', enabled: true, type: 'default' });
    }
  });

  it('upsertActiveEnvVariable without an active environment changes nothing', () => {
    const state = sample(null);
    expect(environmentsReducer(state, upsertActiveEnvVariable({ key: 'k', value: 'v' }))).toBe(state);
  });
});
