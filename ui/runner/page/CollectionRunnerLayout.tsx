// The collection runner page: configure and start runs, read their results.
// The run itself lives in the run service, so leaving the page keeps it going.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';
import { useSelector, useStore } from 'react-redux';
import { desktopAPI } from '../../bridge/desktopAPI';
import { markDiskScanHandled, onDiskScan } from '../diskScan';
import { collectArtifactIds, reconcileArtifactsWithDisk } from '../reconcile';
import type { RootState } from '../../store/rootReducer';
import { listCollectionRequests } from '../../store/tree';
import type { Collection, Request } from '../../store/types';
import { exportRunReport } from '../exportRun';
import { persistRunResult } from '../persistResult';
import { addRun, finishRun, getResultRow, getResultRows, getRunRows, mapResultRowToRunResult, resultRowId, runFromRow, runRowOf } from '../runnerDb';
import { artifactIdOfBody } from '../storedBody';
import { getRunServiceState, startRun, stopRun, subscribeRunService } from '../runService';
import { buildRunSequence } from '../sequence';
import { mergeRunSequence } from '../sequenceState';
import type { CollectionRun, DataFileInfo, RunResult, RunSequenceItem } from '../types';
import { RunConfigBar, type RunSettings } from './RunConfigBar';
import { RunHistoryList } from './RunHistoryList';
import { NoRunSelected, RunReportMenu, RunResultsTable } from './RunResults';
import type { ResolveScope } from './details/DetailsSections';
import { useArtifactLoader, type StoredRunResults } from './useArtifactLoader';
import { RunSequencePanel } from './RunSequencePanel';
import './runner.css';

export const RUNNER_PANEL_SIZES = {
  sequence: { default: 20, min: 10, max: 35 },
  history: { default: 25, withSequence: 20, min: 15, max: 35 },
  results: { min: 30 },
  details: { default: 30, min: 20, max: 45 },
} as const;

const HISTORY_LIMIT = 200;

// The details panel brings the code editor and the response viewer; they load
// when a result is first opened, not with the page and its history.
const RunResultDetails = lazy(() => import('./details/RunResultDetails').then((m) => ({ default: m.RunResultDetails })));

/** Artifact ids the page database and the live store refer to (tabs, examples, history). */
async function referencesOutsideRuns(state: RootState): Promise<Set<string>> {
  const ids = collectArtifactIds(state);
  const { appDb } = await import('../../db/appDb');
  for (const table of appDb.tables) await table.each((row: unknown) => void collectArtifactIds(row, ids));
  return ids;
}

const storage = {
  addRun: (run: CollectionRun) => addRun(runRowOf(run)),
  persistRunResult,
  finishRun,
};

/** Every request by id; made again only when a collection's requests or folders change, not its variables. */
function useRequestsById(collections: readonly Collection[]): Map<string, Request> {
  const kept = useRef<{ trees: unknown[]; map: Map<string, Request> } | null>(null);
  const trees = collections.flatMap((c) => [c.requests, c.folders]);
  const last = kept.current;
  if (!last || last.trees.length !== trees.length || trees.some((tree, at) => tree !== last.trees[at])) {
    const map = new Map<string, Request>();
    for (const c of collections) for (const r of listCollectionRequests(c)) map.set(r.id, r);
    kept.current = { trees, map };
  }
  return kept.current!.map;
}

interface Selection {
  runId: string;
  resultId: string;
  result: RunResult;
}

export function CollectionRunnerLayout(_props: { isConsoleOpen?: boolean; onCloseConsole?: () => void }) {
  const collections = useSelector((state: RootState) => state.collections.collections);
  const environments = useSelector((state: RootState) => state.environments.environments);
  const activeWorkspaceId = useSelector((state: RootState) => state.workspaces.activeId);
  const activeEnvironmentId = useSelector((state: RootState) => state.environments.activeEnvironmentId);
  const settings = useSelector((state: RootState) => state.settings);
  const service = useSyncExternalStore(subscribeRunService, getRunServiceState);

  const [collectionId, setCollectionId] = useState<string | null>(null);
  const [environmentId, setEnvironmentId] = useState<string | null>(null);
  const [sequence, setSequence] = useState<RunSequenceItem[]>([]);
  const [sequenceShown, setSequenceShown] = useState(false);
  const [dataRows, setDataRows] = useState<Record<string, string>[]>([]);
  const [dataFileInfo, setDataFileInfo] = useState<DataFileInfo | null>(null);
  const [stored, setStored] = useState<CollectionRun[]>([]);
  const [selectedRunId, setSelectedRunId] = useState<string | null>(null);
  const [selectedResults, setSelectedResults] = useState<StoredRunResults | null>(null);
  const [selection, setSelection] = useState<Selection | null>(null);

  const collection = collections.find((c) => c.id === collectionId) ?? null;

  // Past runs: rows with their summaries; a run's results load when it is selected.
  useEffect(() => {
    let live = true;
    getRunRows(HISTORY_LIMIT, 0)
      .then((rows) => {
        if (live) setStored(rows.map((row) => Object.assign(runFromRow(row), { summary: row.summary })));
      })
      .catch((error: unknown) => console.error('Failed to load persisted runs', error));
    return () => {
      live = false;
    };
  }, []);

  // Stored bodies nothing refers to are removed once per report of the disk, on
  // the first mount that can: later mounts would only walk every table again.
  // Not while a run goes on: an upload between its finish and its row's update is referred to by nothing yet.
  const store = useStore<RootState>();
  const [pendingScan, setPendingScan] = useState<unknown[] | null>(null);
  const running = service.running;
  useEffect(() => onDiskScan(setPendingScan), []);
  useEffect(() => {
    if (running || !pendingScan) return;
    const ids = pendingScan;
    setPendingScan(null);
    markDiskScanHandled();
    void reconcileArtifactsWithDisk(ids, {
      deleteArtifacts: (list) => desktopAPI().artifactDelete(list) as Promise<{ deleted?: unknown } | undefined>,
      referencedElsewhere: () => referencesOutsideRuns(store.getState()),
    });
  }, [running, pendingScan, store]);

  // Edits change the collection mid-run: the user's order and choices stay.
  // A run's variable write-backs leave the requests and folders as they are,
  // and rebuild nothing.
  const requestTree = collection?.requests;
  const folderTree = collection?.folders;
  useEffect(() => {
    setSequence((previous) => (collection ? mergeRunSequence(previous, buildRunSequence(collection)) : []));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the sequence is made of the id and the tree only
  }, [collectionId, requestTree, folderTree]);

  const liveRun = service.run;
  const history = useMemo(() => {
    if (!liveRun) return stored;
    return [liveRun, ...stored.filter((run) => run.id !== liveRun.id)];
  }, [liveRun, stored]);

  // A finished live run stays at the top with its status; keep it in the stored list too.
  useEffect(() => {
    if (liveRun && !service.running) setStored((list) => [liveRun, ...list.filter((run) => run.id !== liveRun.id)]);
  }, [liveRun, service.running]);

  const selectedRun = useMemo(() => {
    const run = history.find((r) => r.id === selectedRunId) ?? null;
    if (!run) return null;
    if (liveRun && run.id === liveRun.id) return liveRun;
    return selectedResults?.runId === run.id ? { ...run, results: selectedResults.results } : run;
  }, [history, selectedRunId, liveRun, selectedResults]);

  const selectRun = useCallback(
    (id: string) => {
      setSelectedRunId(id);
      setSelection(null);
      setSelectedResults(null);
      if (liveRun?.id === id) return;
      // The run's row is in the history already: only its results are read.
      getResultRows(id)
        .then((rows) => setSelectedResults({ runId: id, rowIds: rows.map((r) => r.id), results: rows.map(mapResultRowToRunResult) }))
        .catch((error: unknown) => console.warn('getResultRows failed for', id, error));
    },
    [liveRun?.id],
  );

  const onRun = (settings: RunSettings, rows: Record<string, string>[]) => {
    void startRun({
      collectionId,
      environmentId,
      sequence,
      options: settings,
      dataRows: rows,
      dataFileRows: dataRows,
      ...(dataFileInfo ? { dataFileInfo } : {}),
      storage,
      onStarted: () => setSequenceShown(false),
    });
    // The new run is selected as soon as the service publishes it.
    setSelection(null);
    setSelectedResults(null);
    setSelectedRunId(null);
  };
  useEffect(() => {
    if (service.running && liveRun) setSelectedRunId(liveRun.id);
  }, [service.running, liveRun?.id]);

  // A reload after a stored body went inline: the list and the open result follow the database.
  const onReloaded = useCallback((reloaded: StoredRunResults) => {
    setSelectedResults(reloaded);
    setSelection((current) => {
      if (!current || current.runId !== reloaded.runId) return current;
      const at = reloaded.rowIds.indexOf(current.resultId);
      return at < 0 ? current : { ...current, result: reloaded.results[at]! };
    });
  }, []);
  const { keptBodies, onArtifactLoaded } = useArtifactLoader(selectedResults, onReloaded);

  // A stored result opens as its own row reads back now, not as the list held it.
  const openResult = (run: CollectionRun, result: RunResult, index: number) => {
    const stored = selectedResults?.runId === run.id ? selectedResults : null;
    const resultId = stored?.rowIds[index] ?? resultRowId(run.id, result.requestId, index);
    setSelection({ runId: run.id, resultId, result });
    if (!stored) return;
    getResultRow(resultId)
      .then((own) => {
        if (!own) return;
        setSelection((current) => (current?.resultId === resultId ? { ...current, result: mapResultRowToRunResult(own) } : current));
      })
      .catch((error: unknown) => console.warn('getResultRow failed for', resultId, error));
  };

  const requestsById = useRequestsById(collections);

  const scopeOf = (requestId: string): ResolveScope => {
    const owner = collections.find((c) => listCollectionRequests(c).some((r) => r.id === requestId));
    return {
      environment: environments.find((e) => e.id === activeEnvironmentId) ?? null,
      collectionVariables: owner?.variables ?? null,
      settings,
    };
  };

  const offeredCollections = collections
    .filter((c) => !activeWorkspaceId || c.workspaceId === activeWorkspaceId)
    .map((c) => ({ id: c.id, label: c.name }));
  const offeredEnvironments = environments.map((e) => ({ id: e.id, label: e.name }));
  const selectedCount = sequence.filter((item) => item.enabled).length;
  const showSequence = sequenceShown && !!collection;

  return (
    <div className="tv-runner" data-testid="collection-runner">
      <RunConfigBar
        collections={offeredCollections}
        environments={offeredEnvironments}
        collectionId={collectionId}
        environmentId={environmentId}
        onCollectionChange={(id) => {
          setCollectionId(id);
          setSequence([]);
        }}
        onEnvironmentChange={setEnvironmentId}
        onRun={onRun}
        onStop={stopRun}
        running={service.running}
        selectedCount={selectedCount}
        totalCount={sequence.length}
        sequenceShown={showSequence}
        onToggleSequence={() => collection && setSequenceShown(!sequenceShown)}
        onDataFileChange={(rows, info) => {
          setDataRows(rows);
          setDataFileInfo(info);
        }}
      />
      <Group id="runner-main-panel-group" orientation="horizontal" className="tv-fill">
        {showSequence && (
          <>
            <Panel id="run-sequence-panel" defaultSize={`${RUNNER_PANEL_SIZES.sequence.default}%`} minSize={`${RUNNER_PANEL_SIZES.sequence.min}%`} maxSize={`${RUNNER_PANEL_SIZES.sequence.max}%`} className="tv-panel-fill">
              <RunSequencePanel collection={collection} items={sequence} onItemsChange={setSequence} disabled={service.running} />
            </Panel>
            <Separator className="tv-split-handle" />
          </>
        )}
        <Panel
          id="run-history-panel"
          defaultSize={`${showSequence ? RUNNER_PANEL_SIZES.history.withSequence : RUNNER_PANEL_SIZES.history.default}%`}
          minSize={`${RUNNER_PANEL_SIZES.history.min}%`}
          maxSize={`${RUNNER_PANEL_SIZES.history.max}%`}
          className="tv-panel-fill"
        >
          <RunHistoryList runs={history} selectedRunId={selectedRunId} onSelect={selectRun} />
        </Panel>
        <Separator className="tv-split-handle" />
        <Panel id="run-results-panel" minSize={`${RUNNER_PANEL_SIZES.results.min}%`} className="tv-panel-fill">
          {selectedRun ? (
            <div className="tv-runner-results-pane">
              <RunReportMenu run={selectedRun} onExport={(format) => void exportRunReport(selectedRun, format)} />
              <RunResultsTable
                run={selectedRun}
                requestOf={(result) => requestsById.get(result.requestId) ?? null}
                onRowClick={(result, rowIndex) => openResult(selectedRun, result, rowIndex)}
              />
            </div>
          ) : (
            <NoRunSelected />
          )}
        </Panel>
        {selection && (
          <>
            <Separator className="tv-split-handle" />
            <Panel id="run-details-panel" defaultSize={`${RUNNER_PANEL_SIZES.details.default}%`} minSize={`${RUNNER_PANEL_SIZES.details.min}%`} maxSize={`${RUNNER_PANEL_SIZES.details.max}%`} className="tv-panel-fill">
              <Suspense fallback={null}>
                <RunResultDetails
                  resultId={selection.resultId}
                  result={selection.result}
                  currentRequest={requestsById.get(selection.result.requestId) ?? null}
                  loadedBody={keptBodies.get(artifactIdOfBody(selection.result.response.body) ?? '') ?? null}
                  onArtifactLoaded={onArtifactLoaded}
                  scope={scopeOf(selection.result.requestId)}
                  onClose={() => setSelection(null)}
                />
              </Suspense>
            </Panel>
          </>
        )}
      </Group>
    </div>
  );
}

export default CollectionRunnerLayout;
