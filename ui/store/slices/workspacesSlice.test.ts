import { describe, expect, it } from 'vitest';
import type { WorkspacesState } from '../types';
import {
  addWorkspace,
  deleteWorkspace,
  initialWorkspacesState,
  updateWorkspaceGitConfig,
  workspacesReducer,
} from './workspacesSlice';

const def = { id: 'ws-default', name: 'Default Workspace' };
const two = { id: 'ws-2', name: 'Two' };
const three = { id: 'ws-3', name: 'Three' };

describe('workspaces', () => {
  it('starts with the protected default workspace active', () => {
    expect(initialWorkspacesState).toEqual({ list: [def], activeId: 'ws-default' });
  });

  it('addWorkspace appends a new workspace and makes it active', () => {
    const next = workspacesReducer(initialWorkspacesState, addWorkspace({ name: 'Team' }));
    expect(next.list).toHaveLength(2);
    expect(next.list[1].name).toBe('Team');
    expect(next.activeId).toBe(next.list[1].id);
    expect(next.list[1].id).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('deleteWorkspace("ws-default") leaves the very same state', () => {
    const state: WorkspacesState = { list: [def, two], activeId: 'ws-default' };
    expect(workspacesReducer(state, deleteWorkspace('ws-default'))).toBe(state);
  });

  it.each<[string, WorkspacesState, string, WorkspacesState]>([
    ['the active only other workspace', { list: [def, two], activeId: 'ws-2' }, 'ws-2', { list: [def], activeId: 'ws-default' }],
    ['an inactive workspace', { list: [def, two, three], activeId: 'ws-3' }, 'ws-2', { list: [def, three], activeId: 'ws-3' }],
    ['the active one: first remaining wins', { list: [two, def, three], activeId: 'ws-2' }, 'ws-2', { list: [def, three], activeId: 'ws-default' }],
    ['the last one when the default is missing', { list: [two], activeId: 'ws-2' }, 'ws-2', { list: [def], activeId: 'ws-default' }],
    ['one of two without the default', { list: [two, three], activeId: 'ws-3' }, 'ws-3', { list: [def, two], activeId: 'ws-2' }],
  ])('deleteWorkspace of %s', (_name, state, id, expected) => {
    expect(workspacesReducer(state, deleteWorkspace(id))).toEqual(expected);
  });

  it('updateWorkspaceGitConfig layers defaults, the stored config and the change', () => {
    const state: WorkspacesState = {
      list: [def, { ...two, gitConfig: { enabled: true, localRepoPath: '/r', remoteUrl: '', branch: 'dev', gitPath: 'git', lastSync: 5, syncInterval: '5m' } }],
      activeId: 'ws-2',
    };
    const next = workspacesReducer(state, updateWorkspaceGitConfig({ id: 'ws-2', config: { lastSync: 9 } }));
    expect(next.list[1].gitConfig).toEqual({
      enabled: true, localRepoPath: '/r', remoteUrl: '', branch: 'dev', gitPath: 'git', lastSync: 9, syncInterval: '5m',
    });
    const fresh = workspacesReducer(state, updateWorkspaceGitConfig({ id: 'ws-default', config: { enabled: true } }));
    expect(fresh.list[0].gitConfig).toEqual({
      enabled: true, localRepoPath: '', remoteUrl: '', branch: 'main', gitPath: 'git', lastSync: 0, syncInterval: 'change',
    });
  });
});
