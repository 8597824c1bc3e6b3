// Removes stored bodies nothing refers to any more. The artifact store is
// shared: request tabs, saved examples and history keep host large-body
// references in the page database and the live store, which this database
// knows nothing of. So a file goes only when no run result, no record of the
// page database and nothing in the live store names it; counts alone never
// decide.
import { db as runnerDb, type RunnerDatabase } from './runnerDb';

export interface ReconcileDeps {
  /** Calls `artifact_delete`; answers the ids actually removed. */
  deleteArtifacts: (ids: string[]) => Promise<{ deleted?: unknown } | undefined>;
  /** Every artifact id the page database and the live store refer to. */
  referencedElsewhere: () => Promise<Set<string>>;
  db?: RunnerDatabase;
}

const ARTIFACT_ID = /^[0-9a-f]{64}$/;

/** Every string held under an "artifactId" key anywhere in the value (cycles and depth bounded). */
export function collectArtifactIds(value: unknown, into: Set<string> = new Set(), seen: Set<object> = new Set(), depth = 0): Set<string> {
  if (typeof value !== 'object' || value === null || depth > 64 || seen.has(value)) return into;
  seen.add(value);
  if (Array.isArray(value)) {
    for (const item of value) collectArtifactIds(item, into, seen, depth + 1);
    return into;
  }
  for (const [key, item] of Object.entries(value)) {
    if (key === 'artifactId' && typeof item === 'string') into.add(item);
    else collectArtifactIds(item, into, seen, depth + 1);
  }
  return into;
}

/** Ids the run results refer to: a row's `response.artifactId` or an inline body's own. */
async function referencedByResults(db: RunnerDatabase): Promise<Set<string>> {
  const ids = new Set<string>();
  await db.results.each((row) => {
    const response = row.response;
    if (typeof response?.artifactId === 'string') ids.add(response.artifactId);
    collectArtifactIds(response?.body, ids);
  });
  return ids;
}

/**
 * Deletes the files on disk, and the artifact rows, that nothing refers to.
 * Answers the ids removed. Never throws.
 */
export async function reconcileArtifactsWithDisk(idsOnDisk: unknown, deps: ReconcileDeps): Promise<string[]> {
  const db = deps.db ?? runnerDb;
  try {
    const onDisk = Array.isArray(idsOnDisk) ? idsOnDisk.filter((id): id is string => typeof id === 'string' && ARTIFACT_ID.test(id)) : [];
    const rows = await db.artifacts.toArray();
    const candidates = new Set([...onDisk, ...rows.map((row) => row.artifactId)]);
    if (candidates.size === 0) return [];
    const inUse = await referencedByResults(db);
    for (const id of await deps.referencedElsewhere()) inUse.add(id);
    const unreferenced = [...candidates].filter((id) => !inUse.has(id));
    if (unreferenced.length === 0) return [];
    const known = new Set(onDisk);
    // Rows whose file is already gone need no command.
    const toDelete = unreferenced.filter((id) => known.has(id));
    let deleted: string[] = [];
    if (toDelete.length > 0) {
      try {
        const answer = await deps.deleteArtifacts(toDelete);
        deleted = Array.isArray(answer?.deleted) ? answer.deleted.filter((id): id is string => typeof id === 'string') : [];
      } catch (error) {
        console.error('artifactDelete command failed', error);
        return [];
      }
    }
    const goneRows = new Set([...deleted, ...unreferenced.filter((id) => !known.has(id) && onDisk.length > 0)]);
    const rowIds = rows.map((row) => row.artifactId).filter((id) => goneRows.has(id));
    if (rowIds.length > 0) await db.transaction('rw', db.artifacts, () => db.artifacts.bulkDelete(rowIds));
    return deleted;
  } catch (error) {
    console.error('reconcileArtifactsWithDisk failed', error);
    return [];
  }
}
