// The page side of the updater: follows the host's update events, decides what
// the user sees, and holds the update dialog's state.
import { RELEASE_NOTES_URL } from '../shell/links';
import { clearUpdateDeferrals, isUpdateSuppressed, storeRemindLater, storeSkippedVersion } from './updateChoices';

export type UpdatePhase = 'available' | 'downloading' | 'downloaded' | 'error';

export const updatePhaseTitles: Record<UpdatePhase, string> = {
  available: 'Update available',
  downloading: 'Downloading update',
  downloaded: 'Update ready to install',
  error: 'Update failed',
};

export interface UpdateOffer {
  version: string;
  currentVersion: string;
  notes: string;
  releaseNotesUrl: string;
}

export interface UpdateState {
  open: boolean;
  phase: UpdatePhase;
  offer: UpdateOffer | null;
  percent: number;
  errorMessage: string | null;
}

export interface UpdateToasts {
  loading(text: string, opts: { id: string }): void;
  success(text: string, opts: { id: string; duration: number }): void;
  error(text: string, opts: { id: string; duration: number }): void;
  dismiss(id: string): void;
}

type Listen = (cb: (payload: any) => void) => () => void;
export interface UpdaterBridge {
  checkForUpdates?: () => Promise<unknown>;
  downloadUpdate?: () => Promise<unknown>;
  installUpdate?: () => Promise<unknown>;
  openExternal?: (url: string) => Promise<unknown>;
  onCheckingForUpdate: Listen;
  onUpdateAvailable: Listen;
  onUpdateNotAvailable: Listen;
  onDownloadProgress: Listen;
  onUpdateDownloaded: Listen;
  onUpdateError: Listen;
}

const CHECK_TOAST = 'update-check';
export const LATEST_TEXT = 'You are on the latest version.';

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function initialUpdateState(): UpdateState {
  return { open: false, phase: 'available', offer: null, percent: 0, errorMessage: null };
}

export class UpdateController {
  private state = initialUpdateState();
  private readonly subscribers = new Set<() => void>();
  /** The running check was asked for by the user. */
  private manual = false;
  /** The user started a download that has not ended yet. */
  private downloading = false;

  constructor(
    private readonly api: () => UpdaterBridge | undefined,
    private readonly toasts: UpdateToasts,
  ) {}

  getState = () => this.state;

  subscribe = (fn: () => void) => {
    this.subscribers.add(fn);
    return () => void this.subscribers.delete(fn);
  };

  private set(patch: Partial<UpdateState>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.subscribers) fn();
  }

  /** Registers the six event listeners; answers the function that removes them. */
  listen(): () => void {
    const api = this.api();
    if (!api) return () => {};
    const stops = [
      api.onCheckingForUpdate(() => this.onChecking()),
      api.onUpdateAvailable((p) => this.onAvailable(p)),
      api.onUpdateNotAvailable(() => this.onNotAvailable()),
      api.onDownloadProgress((p) => this.onProgress(p)),
      api.onUpdateDownloaded((p) => this.onDownloaded(p)),
      api.onUpdateError((p) => this.onError(p)),
    ];
    return () => {
      for (const stop of stops) {
        try {
          stop();
        } catch {
          // Already removed.
        }
      }
    };
  }

  onChecking() {
    if (this.manual) this.toasts.loading('Checking for updates…', { id: CHECK_TOAST });
  }

  onAvailable(payload: any) {
    const offer: UpdateOffer = {
      version: text(payload?.version),
      currentVersion: text(payload?.currentVersion),
      notes: text(payload?.notes),
      releaseNotesUrl: text(payload?.releaseNotesUrl) || RELEASE_NOTES_URL,
    };
    this.toasts.dismiss(CHECK_TOAST);
    if (!this.manual && !this.downloading && isUpdateSuppressed(offer.version)) {
      this.manual = false;
      return;
    }
    // The download's own announcement must not pull a running download back to "available".
    if (this.downloading && this.state.phase === 'downloading') {
      this.set({ offer });
      return;
    }
    this.set({ offer, percent: 0, errorMessage: null, phase: 'available', open: true });
  }

  onNotAvailable() {
    const asked = this.manual || this.downloading;
    if (this.downloading) {
      // The offer went away before the download began: nothing will ever progress.
      this.set({ open: false });
    }
    if (asked) this.toasts.success(LATEST_TEXT, { id: CHECK_TOAST, duration: 3000 });
    else this.toasts.dismiss(CHECK_TOAST);
    this.manual = false;
    this.downloading = false;
  }

  onProgress(payload: any) {
    const percent = typeof payload?.percent === 'number' && Number.isFinite(payload.percent) ? payload.percent : 0;
    this.set({ percent, phase: 'downloading', open: true });
  }

  onDownloaded(payload: any) {
    const base = this.state.offer ?? { version: '', currentVersion: '', notes: '', releaseNotesUrl: RELEASE_NOTES_URL };
    const offer: UpdateOffer = {
      ...base,
      version: text(payload?.version) || base.version,
      notes: text(payload?.notes) || base.notes,
      releaseNotesUrl: text(payload?.releaseNotesUrl) || base.releaseNotesUrl || RELEASE_NOTES_URL,
    };
    this.manual = false;
    this.downloading = false;
    this.set({ offer, percent: 100, phase: 'downloaded', open: true });
  }

  onError(payload: any) {
    const message = text(payload?.friendly) || 'Update check failed. Please try again later.';
    this.toasts.dismiss(CHECK_TOAST);
    const asked = this.manual || this.downloading;
    this.manual = false;
    this.downloading = false;
    if (!asked) {
      // Nobody asked: an offline start must not greet the user with a failure.
      console.error('automatic update check failed:', message, text(payload?.detail));
      return;
    }
    this.set({ errorMessage: message, phase: 'error', open: true });
  }

  runUpdateCheck(manual: boolean) {
    const api = this.api();
    if (!api?.checkForUpdates) return;
    this.manual = manual;
    if (manual) this.toasts.loading('Checking for updates…', { id: CHECK_TOAST });
    let call: Promise<unknown>;
    try {
      call = Promise.resolve(api.checkForUpdates());
    } catch (err) {
      call = Promise.reject(err);
    }
    call.catch(() => {
      const asked = this.manual;
      this.manual = false;
      if (asked) this.toasts.error('Could not check for updates right now.', { id: CHECK_TOAST, duration: 5000 });
      else this.toasts.dismiss(CHECK_TOAST);
    });
  }

  startUpdateDownload() {
    const api = this.api();
    if (!api?.downloadUpdate) return;
    clearUpdateDeferrals();
    this.downloading = true;
    this.set({ errorMessage: null, phase: 'downloading', percent: 0, open: true });
    let call: Promise<unknown>;
    try {
      call = Promise.resolve(api.downloadUpdate());
    } catch (err) {
      call = Promise.reject(err);
    }
    call.then(
      (answer: any) => {
        // An answer without an offer: the feed could not be read or has nothing newer.
        if (answer && typeof answer === 'object' && typeof answer.error === 'string' && this.downloading) {
          this.downloading = false;
          this.set({ errorMessage: answer.error || 'Could not start update download.', phase: 'error', open: true });
        }
      },
      (err: unknown) => {
        this.downloading = false;
        const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
        this.set({ errorMessage: message || 'Could not start update download.', phase: 'error', open: true });
      },
    );
  }

  skipUpdateVersion() {
    if (this.state.offer?.version) storeSkippedVersion(this.state.offer.version);
    this.close();
  }

  remindLater() {
    storeRemindLater();
    this.close();
  }

  restart() {
    try {
      void Promise.resolve(this.api()?.installUpdate?.()).catch(() => {});
    } catch {
      // No host.
    }
  }

  openReleaseNotes() {
    const url = this.state.offer?.releaseNotesUrl || RELEASE_NOTES_URL;
    openExternalUrl(this.api(), url);
  }

  close() {
    this.set({ open: false });
  }
}

export function openExternalUrl(api: { openExternal?: (url: string) => Promise<unknown> } | undefined, url: string) {
  try {
    void Promise.resolve(api?.openExternal?.(url)).catch(() => {});
  } catch {
    // No host: nothing opens.
  }
}
