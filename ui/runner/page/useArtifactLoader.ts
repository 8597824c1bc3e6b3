// What the details panel read from the artifact store goes back onto the
// selected run: small bodies inline in their rows (no reading next time),
// larger ones kept in memory beside their reference.
import { useCallback, useRef, useState } from 'react';
import type { LoadedBody } from '../../response';
import { getRun, mapResultRowToRunResult, updateResultWithArtifact, type ResultRow } from '../runnerDb';
import { artifactIdOfBody, inlineBodyOf, isStoredBodyRef } from '../storedBody';
import type { RunResult } from '../types';

/** Bodies kept in memory: the last few read, so going back to a result reads nothing. */
const KEPT_BODIES = 2;

export interface StoredRunResults {
  runId: string;
  rowIds: string[];
  results: RunResult[];
}

export function rowRefersTo(row: ResultRow, artifactId: string): boolean {
  return row.response?.artifactId === artifactId || artifactIdOfBody(row.response?.body) === artifactId;
}

export function useArtifactLoader(selected: StoredRunResults | null, onReloaded: (reloaded: StoredRunResults) => void) {
  const [kept, setKept] = useState<ReadonlyMap<string, LoadedBody>>(new Map());
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  const onArtifactLoaded = useCallback(
    (_tabId: string, requestId: string, artifactId: string, loaded: LoadedBody) => {
      const run = selectedRef.current;
      const kind = run?.results.find((r) => r.requestId === requestId && isStoredBodyRef(r.response.body))?.response.body as { kind?: 'text' | 'base64' | 'object' } | undefined;
      const inline = inlineBodyOf(loaded, kind?.kind);
      if (inline === null || !run) {
        setKept((previous) => {
          const next = new Map(previous);
          next.delete(artifactId);
          next.set(artifactId, loaded);
          while (next.size > KEPT_BODIES) next.delete(next.keys().next().value!);
          return next;
        });
        return;
      }
      void (async () => {
        try {
          const stored = await getRun(run.runId);
          if (!stored) return;
          const rows = stored.results.filter((row) => row.requestId === requestId && rowRefersTo(row, artifactId));
          // The artifact row keeps its count; reconciliation removes the file once nothing refers to it.
          await Promise.all(rows.map((row) => updateResultWithArtifact(row.id, { response: { body: inline, artifactId: null } }).catch(() => undefined)));
          const reloaded = await getRun(run.runId);
          if (!reloaded || selectedRef.current?.runId !== run.runId) return;
          onReloaded({ runId: run.runId, rowIds: reloaded.results.map((row) => row.id), results: reloaded.results.map(mapResultRowToRunResult) });
        } catch (error) {
          console.error('onArtifactLoaded handler failed', error);
        }
      })();
    },
    [onReloaded],
  );

  return { keptBodies: kept, onArtifactLoaded };
}
