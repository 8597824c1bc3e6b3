// The host reports the stored artifacts once, shortly after start. A page that
// comes up later than that misses the event, so it also asks for the report
// once it listens. The report is kept until the runner page has reconciled it,
// so opening the page later still cleans up, and only once per start.
import { desktopAPI } from '../bridge/desktopAPI';

type Scan = { state: 'waiting' } | { state: 'kept'; ids: unknown[] } | { state: 'handled' };

let scan: Scan = { state: 'waiting' };
const listeners = new Set<(ids: unknown[]) => void>();

interface ScanApi {
  onArtifactDiskScan?: (callback: (payload: unknown) => void) => () => void;
  artifactDiskScan?: () => Promise<unknown>;
}

function keep(ids: unknown): void {
  // The event and the answer carry the same first report; whichever comes first counts.
  if (scan.state !== 'waiting') return;
  const kept = Array.isArray(ids) ? ids : [];
  scan = { state: 'kept', ids: kept };
  for (const listener of [...listeners]) listener(kept);
}

export function installDiskScanCapture(): () => void {
  let api: ScanApi | undefined;
  try {
    api = desktopAPI() as ScanApi;
  } catch {
    return () => undefined;
  }
  if (!api?.onArtifactDiskScan) return () => undefined;
  const stop = api.onArtifactDiskScan(keep);
  // Asked only after listening: a scan not yet taken then arrives as the event.
  api
    .artifactDiskScan?.()
    .then((answer) => {
      const report = answer as { scanned?: unknown; ids?: unknown } | null | undefined;
      if (report?.scanned === true) keep(report.ids);
    })
    .catch(() => undefined);
  return stop;
}

/** Calls back with the report kept, if any, and with the one that comes later; answers the stop. */
export function onDiskScan(listener: (ids: unknown[]) => void): () => void {
  listeners.add(listener);
  if (scan.state === 'kept') listener(scan.ids);
  return () => listeners.delete(listener);
}

/** The report has been reconciled: later mounts of the page leave the store alone. */
export function markDiskScanHandled(): void {
  scan = { state: 'handled' };
}

/** Test seam: forget the report. */
export function resetDiskScanForTests(): void {
  scan = { state: 'waiting' };
  listeners.clear();
}
