// One per run: the engine reads the stopped flag between steps, and its waits
// (delays, retry pauses, a request in flight) end as soon as Stop is pressed.
export class RunController {
  private stopped = false;
  private readonly wakers = new Set<() => void>();

  stop(): void {
    this.stopped = true;
    for (const wake of [...this.wakers]) wake();
    this.wakers.clear();
  }

  isStopped(): boolean {
    return this.stopped;
  }

  reset(): void {
    this.stopped = false;
  }

  /** Calls back once on stop (at once when already stopped); answers the unsubscribe. */
  onStop(callback: () => void): () => void {
    if (this.stopped) {
      callback();
      return () => undefined;
    }
    const wake = () => {
      this.wakers.delete(wake);
      callback();
    };
    this.wakers.add(wake);
    return () => this.wakers.delete(wake);
  }

  /** Resolves after ms, or at once when the run is or becomes stopped. */
  wait(ms: number): Promise<void> {
    if (this.stopped || !(ms > 0)) return Promise.resolve();
    return new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        this.wakers.delete(wake);
        resolve();
      };
      const timer = setTimeout(wake, ms);
      this.wakers.add(wake);
    });
  }
}
