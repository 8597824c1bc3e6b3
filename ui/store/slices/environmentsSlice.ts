import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { newId } from '../ids';
import type { Environment, EnvironmentsState, Variable } from '../types';

export const initialEnvironmentsState: EnvironmentsState = {
  environments: [],
  activeEnvironmentId: null,
  globalVariables: [],
};

const environmentsSlice = createSlice({
  name: 'environments',
  initialState: initialEnvironmentsState,
  reducers: {
    replaceEnvironmentsState(_state, action: PayloadAction<EnvironmentsState>) {
      return action.payload;
    },
    setActiveEnvironment(state, action: PayloadAction<string | null>) {
      state.activeEnvironmentId = action.payload ? action.payload : null;
    },
    addEnvironment(state, action: PayloadAction<Environment>) {
      state.environments.push(action.payload);
    },
    duplicateEnvironment(state, action: PayloadAction<string>) {
      const source = state.environments.find((e) => e.id === action.payload);
      if (!source) return;
      const copy: Environment = {
        id: `env-${newId()}`,
        name: `${source.name} (Copy)`,
        // A copy is easy to export or share; secrets stay with the original.
        variables: source.variables.map((v) => ({ ...v, id: newId(), value: v.type === 'secret' ? '' : v.value })),
      };
      if (source.color !== undefined) copy.color = source.color;
      if (source.workspaceId !== undefined) copy.workspaceId = source.workspaceId;
      state.environments.push(copy);
    },
    deleteEnvironment(state, action: PayloadAction<string>) {
      const index = state.environments.findIndex((e) => e.id === action.payload);
      if (index < 0) return;
      state.environments.splice(index, 1);
      if (state.activeEnvironmentId === action.payload) {
        state.activeEnvironmentId = state.environments[0]?.id ?? null;
      }
    },
    updateEnvironment(state, action: PayloadAction<Environment>) {
      const index = state.environments.findIndex((e) => e.id === action.payload.id);
      if (index >= 0) state.environments[index] = action.payload;
    },
    setGlobalVariables(state, action: PayloadAction<Variable[]>) {
      state.globalVariables = action.payload;
    },
    upsertActiveEnvVariable(state, action: PayloadAction<{ key: string; value: string }>) {
      const env = state.environments.find((e) => e.id === state.activeEnvironmentId);
      if (!env) return;
      const { key, value } = action.payload;
      const existing = env.variables.find((v) => v.key === key);
      if (existing) existing.value = value;
      else env.variables.push({ id: newId(), key, value, initialValue: '', enabled: true, type: 'default' });
    },
  },
});

export const {
  replaceEnvironmentsState,
  setActiveEnvironment,
  addEnvironment,
  duplicateEnvironment,
  deleteEnvironment,
  updateEnvironment,
  setGlobalVariables,
  upsertActiveEnvVariable,
} = environmentsSlice.actions;

export const environmentsActions = environmentsSlice.actions;
export const environmentsReducer = environmentsSlice.reducer;
export default environmentsSlice;
