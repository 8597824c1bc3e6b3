import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { createDefaultWorkspace, DEFAULT_GIT_CONFIG } from '../defaults';
import { newId } from '../ids';
import type { GitConfig, WorkspacesState } from '../types';
import { DEFAULT_WORKSPACE_ID } from '../types';

export const initialWorkspacesState: WorkspacesState = {
  list: [createDefaultWorkspace()],
  activeId: DEFAULT_WORKSPACE_ID,
};

const workspacesSlice = createSlice({
  name: 'workspaces',
  initialState: initialWorkspacesState,
  reducers: {
    addWorkspace(state, action: PayloadAction<{ name: string }>) {
      const id = newId();
      state.list.push({ id, name: action.payload.name });
      state.activeId = id;
    },
    renameWorkspace(state, action: PayloadAction<{ id: string; name: string }>) {
      const ws = state.list.find((w) => w.id === action.payload.id);
      if (ws) ws.name = action.payload.name;
    },
    deleteWorkspace(state, action: PayloadAction<string>) {
      const id = action.payload;
      // The default workspace is protected.
      if (id === DEFAULT_WORKSPACE_ID) return;
      const index = state.list.findIndex((w) => w.id === id);
      if (index >= 0) state.list.splice(index, 1);
      if (state.activeId === id) state.activeId = state.list[0]?.id ?? DEFAULT_WORKSPACE_ID;
      if (!state.list.some((w) => w.id === DEFAULT_WORKSPACE_ID)) state.list.unshift(createDefaultWorkspace());
    },
    setActiveWorkspace(state, action: PayloadAction<string>) {
      state.activeId = action.payload;
    },
    updateWorkspaceDescription(state, action: PayloadAction<{ id: string; description: string }>) {
      const ws = state.list.find((w) => w.id === action.payload.id);
      if (ws) ws.description = action.payload.description;
    },
    setWorkspaceLocked(state, action: PayloadAction<{ id: string; locked: boolean }>) {
      const ws = state.list.find((w) => w.id === action.payload.id);
      if (ws) ws.locked = action.payload.locked;
    },
    updateWorkspaceGitConfig(state, action: PayloadAction<{ id: string; config: Partial<GitConfig> }>) {
      const ws = state.list.find((w) => w.id === action.payload.id);
      if (ws) ws.gitConfig = { ...DEFAULT_GIT_CONFIG, ...ws.gitConfig, ...action.payload.config };
    },
  },
});

export const {
  addWorkspace,
  renameWorkspace,
  deleteWorkspace,
  setActiveWorkspace,
  updateWorkspaceDescription,
  setWorkspaceLocked,
  updateWorkspaceGitConfig,
} = workspacesSlice.actions;

export const workspacesActions = workspacesSlice.actions;
export const workspacesReducer = workspacesSlice.reducer;
export default workspacesSlice;
