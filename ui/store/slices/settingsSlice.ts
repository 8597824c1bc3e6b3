import { createSlice, type PayloadAction } from '@reduxjs/toolkit';
import { DEFAULT_EDITOR_FONT_SIZE, DEFAULT_MAX_REDIRECTS, DEFAULT_SETTINGS } from '../defaults';
import type { ClientCertificate, RedactMode, ResponseLayout, Settings, SidebarTab } from '../types';

export const initialSettingsState: Settings = DEFAULT_SETTINGS;

/** The integer part of a finite number that `accept` allows, else the fallback. */
function wholeNumber(value: unknown, accept: (n: number) => boolean, fallback: number): number {
  const n = Number(value);
  return Number.isFinite(n) && accept(n) ? Math.floor(n) : fallback;
}

const settingsSlice = createSlice({
  name: 'settings',
  initialState: initialSettingsState,
  reducers: {
    setTheme(state, action: PayloadAction<string>) {
      state.theme = action.payload;
    },
    setRequestTimeout(state, action: PayloadAction<number | string>) {
      // A stored NaN would turn every later send into an instant time-out; keep the last good value.
      const raw: unknown = action.payload;
      const n = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN;
      if (Number.isFinite(n)) state.requestTimeout = n;
    },
    setResponseLayout(state, action: PayloadAction<ResponseLayout>) {
      state.responseLayout = action.payload;
    },
    setSidebarActiveTab(state, action: PayloadAction<SidebarTab>) {
      state.sidebarActiveTab = action.payload;
    },
    setSidebarOpenSections(state, action: PayloadAction<Record<string, boolean>>) {
      state.sidebarOpenSections = action.payload;
    },
    setSidebarSection(state, action: PayloadAction<{ id: string; open: boolean }>) {
      if (!state.sidebarOpenSections) state.sidebarOpenSections = {};
      state.sidebarOpenSections[action.payload.id] = action.payload.open;
    },
    setAlwaysDiscardUnsavedOnClose(state, action: PayloadAction<boolean>) {
      state.alwaysDiscardUnsavedOnClose = action.payload;
    },
    setUseKeychainStore(state, action: PayloadAction<boolean>) {
      state.useKeychainStore = action.payload;
    },
    setSendNoCacheHeader(state, action: PayloadAction<boolean>) {
      state.sendNoCacheHeader = action.payload;
    },
    setSendUuidTokenHeader(state, action: PayloadAction<boolean>) {
      state.sendUuidTokenHeader = action.payload;
    },
    setEnableTraceLogging(state, action: PayloadAction<boolean>) {
      state.enableTraceLogging = action.payload;
    },
    setRedactSensitiveHeaders(state, action: PayloadAction<boolean>) {
      state.redactSensitiveHeaders = action.payload;
    },
    setRedactMode(state, action: PayloadAction<RedactMode>) {
      state.redactMode = action.payload;
    },
    setShowHistoryTimestamp(state, action: PayloadAction<boolean>) {
      state.showHistoryTimestamp = action.payload;
    },
    setFollowRedirectsDefault(state, action: PayloadAction<boolean>) {
      state.followRedirectsDefault = action.payload;
    },
    setMaxRedirectsDefault(state, action: PayloadAction<number | string>) {
      state.maxRedirectsDefault = wholeNumber(action.payload, (n) => n >= 0, DEFAULT_MAX_REDIRECTS);
    },
    setSslVerificationEnabled(state, action: PayloadAction<boolean>) {
      state.sslVerificationEnabled = action.payload;
    },
    setClientCertificates(state, action: PayloadAction<ClientCertificate[]>) {
      state.clientCertificates = Array.isArray(action.payload) ? action.payload : [];
    },
    setEditorFontFamily(state, action: PayloadAction<string>) {
      state.editorFontFamily = action.payload;
    },
    setEditorFontSize(state, action: PayloadAction<number | string>) {
      state.editorFontSize = wholeNumber(action.payload, (n) => n > 0, DEFAULT_EDITOR_FONT_SIZE);
    },
    setSystemLightTheme(state, action: PayloadAction<string | undefined>) {
      state.systemLightTheme = action.payload;
    },
    setSystemDarkTheme(state, action: PayloadAction<string | undefined>) {
      state.systemDarkTheme = action.payload;
    },
  },
});

export const {
  setTheme,
  setRequestTimeout,
  setResponseLayout,
  setSidebarActiveTab,
  setSidebarOpenSections,
  setSidebarSection,
  setAlwaysDiscardUnsavedOnClose,
  setUseKeychainStore,
  setSendNoCacheHeader,
  setSendUuidTokenHeader,
  setEnableTraceLogging,
  setRedactSensitiveHeaders,
  setRedactMode,
  setShowHistoryTimestamp,
  setFollowRedirectsDefault,
  setMaxRedirectsDefault,
  setSslVerificationEnabled,
  setClientCertificates,
  setEditorFontFamily,
  setEditorFontSize,
  setSystemLightTheme,
  setSystemDarkTheme,
} = settingsSlice.actions;

export const settingsActions = settingsSlice.actions;
export const settingsReducer = settingsSlice.reducer;
export default settingsSlice;
