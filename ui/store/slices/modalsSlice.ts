import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import type { ModalName, ModalsState } from '../types';

export const initialModalsState: ModalsState = {
  isImportModalOpen: false,
  isEnvModalOpen: false,
  isSettingsModalOpen: false,
  isCookiesModalOpen: false,
  isVaultOpen: false,
  isGitOpen: false,
  isManageWorkspaceOpen: false,
};

const MODAL_FLAGS: Record<ModalName, keyof ModalsState> = {
  import: 'isImportModalOpen',
  env: 'isEnvModalOpen',
  settings: 'isSettingsModalOpen',
  cookies: 'isCookiesModalOpen',
  vault: 'isVaultOpen',
  git: 'isGitOpen',
  'manage-workspace': 'isManageWorkspaceOpen',
};

function flagOf(name: unknown): keyof ModalsState | null {
  return typeof name === 'string' && Object.prototype.hasOwnProperty.call(MODAL_FLAGS, name)
    ? MODAL_FLAGS[name as ModalName]
    : null;
}

const modalsSlice = createSlice({
  name: 'modals',
  initialState: initialModalsState,
  reducers: {
    openModal(state, action: PayloadAction<ModalName | string>) {
      const flag = flagOf(action.payload);
      if (flag) state[flag] = true;
    },
    closeModal(state, action: PayloadAction<ModalName | string>) {
      const flag = flagOf(action.payload);
      if (flag) state[flag] = false;
    },
  },
});

export const { openModal, closeModal } = modalsSlice.actions;
export const modalsActions = modalsSlice.actions;
export const modalsReducer = modalsSlice.reducer;
export default modalsSlice;
