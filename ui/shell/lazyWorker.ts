// A module worker made on first use and kept for the page's lifetime, until it
// fails (cannot load, or sends what cannot be read) or its owner drops it.
// Events of a worker already replaced never reach the owner.

/** What a client needs of a worker; tests hand in their own. */
export interface WorkerLike {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  terminate(): void;
  addEventListener(type: 'message' | 'error' | 'messageerror', listener: (event: any) => void): void;
}

export type WorkerFactory = () => WorkerLike | null;

export interface LazyWorkerOwner<Reply> {
  onReply(reply: Reply | undefined): void;
  /**
   * The current worker failed. `error` is the worker's own error where it gave
   * one, `message` its text or the fallback. The owner ends it (`drop`).
   */
  onFailure(message: string, error?: unknown): void;
  /** Texts for a failure that says nothing, and for a message that cannot be read. */
  failedText: string;
  unreadableText: string;
}

export class LazyWorker<Reply> {
  private worker: WorkerLike | null = null;
  private factory: WorkerFactory;

  constructor(
    private readonly defaultFactory: WorkerFactory,
    private readonly owner: LazyWorkerOwner<Reply>,
  ) {
    this.factory = defaultFactory;
  }

  /** The worker now, without making one. */
  get current(): WorkerLike | null {
    return this.worker;
  }

  /** The worker, made on first use; null where none can be made. */
  get(): WorkerLike | null {
    if (this.worker) return this.worker;
    let made: WorkerLike | null = null;
    try {
      made = this.factory();
    } catch {
      made = null;
    }
    if (!made) return null;
    const current = made;
    const mine = () => current === this.worker;
    current.addEventListener('message', (event: MessageEvent<Reply>) => {
      if (mine()) this.owner.onReply(event?.data);
    });
    current.addEventListener('error', (event: ErrorEvent) => {
      event?.preventDefault?.();
      if (mine()) this.owner.onFailure(event?.message || this.owner.failedText, event?.error);
    });
    current.addEventListener('messageerror', () => {
      if (mine()) this.owner.onFailure(this.owner.unreadableText);
    });
    this.worker = current;
    return current;
  }

  /** Ends the worker; the next `get` makes a new one. */
  drop(): void {
    const current = this.worker;
    this.worker = null;
    try {
      current?.terminate();
    } catch {
      // Already gone.
    }
  }

  /** Tests only: drops the worker; the next one comes from `next` (null: the real one). */
  setFactory(next: WorkerFactory | null): void {
    this.drop();
    this.factory = next ?? this.defaultFactory;
  }
}
