// Defaults and empty forms of the records.
import { newId } from './ids';
import type {
  GitConfig,
  KeyValue,
  RequestBody,
  RequestBodyType,
  Settings,
  Variable,
  Workspace,
} from './types';
import { DEFAULT_WORKSPACE_ID, DEFAULT_WORKSPACE_NAME } from './types';

export { DEFAULT_WORKSPACE_ID, DEFAULT_WORKSPACE_NAME, HttpMethodValues } from './types';

export const HISTORY_LIMIT = 50;

export const DEFAULT_EDITOR_FONT_FAMILY = "'IBM Plex Mono', Monaco, 'Courier New', monospace";
export const DEFAULT_EDITOR_FONT_SIZE = 12;
export const DEFAULT_MAX_REDIRECTS = 10;
export const DEFAULT_REQUEST_TIMEOUT = 5000;

export const DEFAULT_SETTINGS: Settings = {
  theme: 'system',
  requestTimeout: DEFAULT_REQUEST_TIMEOUT,
  responseLayout: 'vertical',
  sidebarActiveTab: 'collections',
  sidebarOpenSections: { history: true },
  alwaysDiscardUnsavedOnClose: false,
  useKeychainStore: false,
  sendNoCacheHeader: false,
  sendUuidTokenHeader: false,
  enableTraceLogging: false,
  redactSensitiveHeaders: true,
  redactMode: 'mask',
  showHistoryTimestamp: false,
  followRedirectsDefault: true,
  maxRedirectsDefault: DEFAULT_MAX_REDIRECTS,
  sslVerificationEnabled: true,
  clientCertificates: [],
  editorFontFamily: DEFAULT_EDITOR_FONT_FAMILY,
  editorFontSize: DEFAULT_EDITOR_FONT_SIZE,
};

export const DEFAULT_GIT_CONFIG: GitConfig = {
  enabled: false,
  localRepoPath: '',
  remoteUrl: '',
  branch: 'main',
  gitPath: 'git',
  lastSync: 0,
  syncInterval: 'change',
};

/** Every other theme name counts as dark. */
export const LIGHT_THEMES: readonly string[] = [
  'light',
  'solarized-light',
  'github-light',
  'one-light',
  'catppuccin-latte',
  'quiet-light',
  'rose-pine-dawn',
];

export function createDefaultWorkspace(): Workspace {
  return { id: DEFAULT_WORKSPACE_ID, name: DEFAULT_WORKSPACE_NAME };
}

export function createKeyValue(fields: Partial<KeyValue> = {}): KeyValue {
  return { id: newId(), key: '', value: '', enabled: true, ...fields };
}

export function createVariable(fields: Partial<Variable> = {}): Variable {
  return { id: newId(), key: '', value: '', initialValue: '', enabled: true, type: 'default', ...fields };
}

/** The empty form of a body type. */
export function createEmptyBody(type: RequestBodyType | string): RequestBody {
  switch (type) {
    case 'raw':
      return { type: 'raw', subType: 'text', content: '' };
    case 'form-data':
      return { type: 'form-data', pairs: [] };
    case 'x-www-form-urlencoded':
      return { type: 'x-www-form-urlencoded', pairs: [] };
    case 'binary':
      return { type: 'binary' };
    case 'graphql':
      return { type: 'graphql', query: '', variables: '' };
    default:
      return { type: 'none' };
  }
}
