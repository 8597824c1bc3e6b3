// desktopAPI: the page's only door to the host. One method per command, one per
// event; answers come back exactly as the host sends them.
import { installTransport, type EventCallback, type TivoroTransport } from './transport';

export interface CommandResult<T = unknown> {
  ok: boolean;
  data?: T;
  error?: string;
}

export interface ArtifactSliceRequest {
  artifactId: string;
  start?: number;
  end?: number;
  offset?: number;
  length?: number;
  encoding?: string;
}

type Listener<T = unknown> = (payload: T) => void;
type Stop = () => void;

/** Positional parameters become these IPC keys, in order. */
const COMMANDS = {
  sendRequest: ['send_request', 'payload'],
  cancelRequest: ['cancel_request', 'requestId'],
  selectFile: ['select_file', 'options'],
  selectFolder: ['select_folder', 'title', 'defaultPath'],
  saveFile: ['save_file', 'options'],
  toggleMaximize: ['toggle_maximize'],
  minimizeWindow: ['minimize_window'],
  closeWindow: ['close_window'],
  openExternal: ['open_external', 'url'],
  popupMenu: ['popup_menu', 'menuLabel', 'x', 'y'],
  setTitleBarTheme: ['set_titlebar_theme', 'theme'],
  getSystemTheme: ['get_system_theme'],
  artifactCreate: ['artifact_create', 'opts'],
  artifactWriteChunk: ['artifact_write_chunk', 'token', 'chunk'],
  artifactFinish: ['artifact_finish', 'token', 'opts'],
  artifactCancel: ['artifact_cancel', 'token'],
  artifactDelete: ['artifact_delete', 'ids'],
  artifactRead: ['artifact_read', 'opts'],
  artifactDiskScan: ['artifact_disk_scan'],
  keychainReadAll: ['keychain_read_all'],
  keychainClearAll: ['keychain_clear_all'],
  keychainListKeys: ['keychain_list_keys'],
  keychainGet: ['keychain_get', 'key'],
  keychainDelete: ['keychain_delete', 'key'],
  keychainSet: ['keychain_set', 'key', 'value'],
  gitExecute: ['git_execute', 'args', 'options'],
  gitCheckAvailable: ['git_check_available', 'gitPath'],
  gitDetectPath: ['git_detect_path'],
  gitDetectVSCode: ['git_detect_vscode'],
  gitStatus: ['git_status', 'workingDir', 'gitPath'],
  gitDirExists: ['git_dir_exists', 'dirPath'],
  gitCreateDir: ['git_create_dir', 'dirPath'],
  gitRemoveDir: ['git_remove_dir', 'dirPath'],
  gitListDir: ['git_list_dir', 'dirPath'],
  gitOpenInEditor: ['git_open_in_editor', 'dirPath'],
  gitOpenInVSCode: ['git_open_in_vscode', 'dirPath'],
  gitWriteFile: ['git_write_file', 'filePath', 'content'],
  gitReadFile: ['git_read_file', 'filePath'],
  gitDeleteFile: ['git_delete_file', 'filePath', 'repoPath'],
  graphqlSubscribe: ['graphql_subscribe', 'args'],
  graphqlUnsubscribe: ['graphql_unsubscribe', 'requestId'],
  checkForUpdates: ['check_for_updates'],
  downloadUpdate: ['download_update'],
  installUpdate: ['install_update'],
} as const;

const EVENTS = {
  onSystemAppearanceChanged: 'system-appearance-changed',
  onArtifactDiskScan: 'artifact:disk-scan',
  onGraphQLSubscriptionMessage: 'graphql-subscription-message',
  onCheckingForUpdate: 'checking-for-update',
  onUpdateAvailable: 'update-available',
  onUpdateNotAvailable: 'update-not-available',
  onDownloadProgress: 'download-progress',
  onUpdateDownloaded: 'update-downloaded',
  onUpdateError: 'update-error',
  onMenuOpenSettings: 'menu:open-settings',
  onMenuNewCollection: 'menu:new-collection',
  onMenuNewRequest: 'menu:new-request',
  onMenuCloseTab: 'menu:close-tab',
  onMenuImport: 'menu:import',
  onMenuAbout: 'menu:about',
  onMenuCheckForUpdates: 'menu:check-for-updates',
  onMenuZoomIn: 'menu:zoom-in',
  onMenuResetZoom: 'menu:reset-zoom',
  onMenuZoomOut: 'menu:zoom-out',
  onMenuToggleSidebar: 'menu:toggle-sidebar',
  onMenuToggleConsole: 'menu:toggle-console',
  onMenuDocs: 'menu:docs',
  onMenuReleaseNotes: 'menu:release-notes',
} as const;

type CommandMethods = { [K in keyof typeof COMMANDS]: (...args: any[]) => Promise<any> };
type EventMethods = { [K in keyof typeof EVENTS]: (callback: Listener<any>) => Stop };

export type DesktopAPI = CommandMethods &
  EventMethods & {
    artifactReadSlice(request: ArtifactSliceRequest): Promise<any>;
    oauth2Authorize(request: { authorizationUrl: string; redirectUri: string }): Promise<any>;
    startDragging(): Promise<void>;
    onWindowFocus(callback: Listener<boolean>): Stop;
    listenToEvent(event: string, callback: EventCallback): Stop;
  };

/**
 * Subscribes and answers the stop function at once. A stop called before the
 * subscription completed still unsubscribes once it does, so StrictMode's
 * mount-unmount-mount never leaves a second listener behind.
 */
export function listenToEvent(transport: TivoroTransport, event: string, callback: EventCallback): Stop {
  let unlisten: Stop | null = null;
  let stopped = false;
  transport
    .listen(event, callback)
    .then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    })
    .catch((err) => console.error(`listening to ${event} failed`, err));
  return () => {
    if (stopped) return;
    stopped = true;
    unlisten?.();
  };
}

/** The fields of a slice answer that carry its bytes. */
const SLICE_BASE64 = ['body', 'data'] as const;

/** start := start, else offset, else 0; end := end, else start + (length, else 0). */
export function sliceOpts(request: ArtifactSliceRequest) {
  const start = request.start ?? request.offset ?? 0;
  const end = request.end ?? start + (request.length ?? 0);
  return { artifactId: request.artifactId, start, end, encoding: request.encoding };
}

export function createDesktopAPI(transport: TivoroTransport, win: Window = window): DesktopAPI {
  const api: Record<string, unknown> = {};
  for (const [method, [command, ...keys]] of Object.entries(COMMANDS)) {
    api[method] = (...params: unknown[]) => {
      const args: Record<string, unknown> = {};
      keys.forEach((key, i) => {
        if (params[i] !== undefined) args[key] = params[i];
      });
      return transport.invoke(command, args);
    };
  }
  for (const [method, event] of Object.entries(EVENTS)) {
    api[method] = (callback: EventCallback) => listenToEvent(transport, event, callback);
  }
  api.artifactReadSlice = (request: ArtifactSliceRequest) =>
    transport.invoke('artifact_read_slice', { opts: sliceOpts(request) }, SLICE_BASE64);
  api.oauth2Authorize = ({ authorizationUrl, redirectUri }: { authorizationUrl: string; redirectUri: string }) =>
    transport.invoke('oauth2_authorize', { authorizationUrl, redirectUri });
  api.startDragging = () => transport.invoke('plugin:window|start_dragging');
  api.onWindowFocus = (callback: Listener<boolean>) => {
    const handler = () => callback(true);
    win.addEventListener('focus', handler);
    return () => win.removeEventListener('focus', handler);
  };
  api.listenToEvent = (event: string, callback: EventCallback) => listenToEvent(transport, event, callback);
  return Object.freeze(api) as unknown as DesktopAPI;
}

declare global {
  interface Window {
    desktopAPI: DesktopAPI;
  }
}

export function installDesktopAPI(win: Window = window): DesktopAPI {
  if (!win.desktopAPI) {
    const api = createDesktopAPI(installTransport(win), win);
    Object.defineProperty(win, 'desktopAPI', { value: api, writable: false, configurable: false });
  }
  return win.desktopAPI;
}

/** The installed bridge; page modules import this rather than reading window. */
export const desktopAPI = (): DesktopAPI => window.desktopAPI;

export const BRIDGE_COMMANDS = COMMANDS;
export const BRIDGE_EVENTS = EVENTS;
