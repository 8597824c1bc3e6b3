// Full saves and UI-state saves of the store into the page database.
import type { RootState } from '../store/rootReducer';
import type { Collection, Environment, HistoryItem, Tab } from '../store/types';
import { DEFAULT_WORKSPACE_ID, DEFAULT_WORKSPACE_NAME } from '../store/types';
import type { AppDatabase, GlobalSettingsRow, TabRow, WorkspaceRow } from './appDb';
import {
  availableKeychainClient,
  isKeychainStoreAvailable,
  loadKeychainClient,
  storeCertificatePassphrases,
  storeRecordSecrets,
} from './keychainSecrets';
import { knownRow, persistenceMemory, type KnownRow, type PersistenceMemory, type RecordKind } from './memory';
import { sameJson, workspaceSignature } from './records';
import { GLOBAL_SETTINGS_ID, pageDatabase } from './pageDatabase';
import { collectionRow, environmentRow, historyRow, tabRow } from './rows';
import { secretRecord } from '../store/slices/vaultSlice';

export type SaveSnapshot = Pick<
  RootState,
  'collections' | 'environments' | 'settings' | 'tabs' | 'history' | 'workspaces' | 'cookieJar'
> &
  Partial<Pick<RootState, 'vault'>>;

export type UiSnapshot = Pick<RootState, 'tabs' | 'environments' | 'workspaces'>;

export function fullSnapshot(state: RootState): SaveSnapshot {
  const { collections, environments, settings, tabs, history, workspaces, cookieJar, vault } = state;
  return { collections, environments, settings, tabs, history, workspaces, cookieJar, vault };
}

export function uiSnapshot(state: RootState): UiSnapshot {
  const { tabs, environments, workspaces } = state;
  return { tabs, environments, workspaces };
}

interface Candidate<T> {
  id: string;
  ref: unknown;
  workspaceId?: string;
  row: T;
}

interface KindPlan<T> {
  kind: RecordKind;
  upserts: Candidate<T>[];
  /** Unchanged records whose object changed: remembered under the new object after the save. */
  refreshed: Candidate<T>[];
  deletes: string[];
}

/**
 * Compares the current records of one kind with what the page knows of their
 * rows. `inScope` tells which known rows this save is responsible for: only
 * those may be deleted when their record is gone.
 */
function planKind<T>(
  kind: RecordKind,
  candidates: Candidate<T>[],
  memory: PersistenceMemory,
  inScope: (known: KnownRow) => boolean,
): KindPlan<T> {
  const known = memory.rows[kind];
  const plan: KindPlan<T> = { kind, upserts: [], refreshed: [], deletes: [] };
  const present = new Set<string>();
  for (const candidate of candidates) {
    present.add(candidate.id);
    if (memory.isDeleted(candidate.workspaceId)) continue;
    const seen = known.get(candidate.id);
    if (seen && seen.ref === candidate.ref && seen.workspaceId === candidate.workspaceId) continue;
    // Compared as JSON texts would be, without writing the texts of large collections on every save.
    if (seen && sameJson(knownRow(seen), candidate.row)) plan.refreshed.push(candidate);
    else plan.upserts.push(candidate);
  }
  for (const [id, seen] of known) {
    if (!present.has(id) && inScope(seen)) plan.deletes.push(id);
  }
  return plan;
}

function applyPlan<T>(plan: KindPlan<T>, memory: PersistenceMemory): void {
  const known = memory.rows[plan.kind];
  for (const id of plan.deletes) known.delete(id);
  for (const candidate of [...plan.upserts, ...plan.refreshed]) {
    const row = candidate.row;
    known.set(candidate.id, { ref: candidate.ref, workspaceId: candidate.workspaceId, row, toRow: () => row });
  }
}

function tabsOf(snapshot: Pick<SaveSnapshot, 'tabs'>): Tab[] {
  const { tabsById, tabOrder } = snapshot.tabs;
  const seen = new Set<string>();
  const out: Tab[] = [];
  for (const id of tabOrder) {
    const tab = tabsById[id];
    if (tab && !seen.has(id)) {
      seen.add(id);
      out.push(tab);
    }
  }
  for (const [id, tab] of Object.entries(tabsById)) if (!seen.has(id) && tab) out.push(tab);
  return out;
}

export interface SaveOptions {
  db?: AppDatabase;
  memory?: PersistenceMemory;
}

/** Saves the slices of a snapshot, writing only the rows whose records changed, in one transaction. */
export async function saveState(snapshot: SaveSnapshot, options: SaveOptions = {}): Promise<void> {
  const db = options.db ?? (await pageDatabase());
  const memory = options.memory ?? persistenceMemory;
  const slices = memory.slices;
  const activeId = snapshot.workspaces?.activeId || DEFAULT_WORKSPACE_ID;
  // A snapshot of a workspace deleted since it was taken writes nothing of that workspace.
  const staleWorkspace = memory.isDeleted(activeId);

  const collectionsChanged = slices.collections.get(activeId) !== snapshot.collections;
  const tabsChanged = !staleWorkspace && slices.tabs.get(activeId) !== snapshot.tabs;
  const environmentsChanged = slices.environments !== snapshot.environments.environments;
  const historyChanged = slices.history !== snapshot.history;
  const settingsChanged = slices.settings !== snapshot.settings;
  const jarChanged = slices.cookieJar !== snapshot.cookieJar;
  const vaultChanged = slices.vault !== snapshot.vault;
  const globalsChanged = slices.globalVariables !== snapshot.environments.globalVariables;
  const activeChanged = slices.activeWorkspaceId !== activeId;
  const settingsRowChanged = settingsChanged || jarChanged || vaultChanged || globalsChanged || activeChanged;
  const tabs = tabsOf(snapshot);
  const ui = {
    activeTabId: snapshot.tabs.activeTabId ?? null,
    activeEnvironmentId: snapshot.environments.activeEnvironmentId ?? null,
    tabOrder: tabs.map((t) => t.id),
  };
  const activeWorkspace = snapshot.workspaces.list.find((w) => w.id === activeId);
  const activeSignatureChanged =
    !!activeWorkspace && memory.workspaceSignatures.get(activeId) !== workspaceSignature(activeWorkspace, ui);
  const workspacesChanged = activeChanged || slices.workspaceList !== snapshot.workspaces.list || activeSignatureChanged;

  if (
    !collectionsChanged &&
    !tabsChanged &&
    !environmentsChanged &&
    !historyChanged &&
    !settingsRowChanged &&
    !workspacesChanged
  ) {
    return;
  }

  // ---------------------------------------------------------------- plans
  const plans: KindPlan<unknown>[] = [];
  // With the credential store on, typed secrets leave every row as references.
  const useKeychain = !!snapshot.settings?.useKeychainStore && isKeychainStoreAvailable();
  const secured = async <T,>(rows: T[]): Promise<T[]> => {
    if (!useKeychain || rows.length === 0) return rows;
    try {
      return await storeRecordSecrets(rows, await loadKeychainClient());
    } catch (err) {
      console.error('Moving secrets to the keychain skipped:', err instanceof Error ? err.message : String(err));
      return rows;
    }
  };

  if (collectionsChanged) {
    const rows = await secured(snapshot.collections.collections.map((c) => collectionRow(c, activeId)));
    const candidates = snapshot.collections.collections.map((c, i) => ({
      id: c.id,
      ref: c,
      workspaceId: rows[i].workspaceId,
      row: rows[i] as Collection,
    }));
    plans.push(planKind('collections', candidates, memory, (k) => k.workspaceId === activeId));
  }

  if (environmentsChanged) {
    const rows = await secured(snapshot.environments.environments.map((e) => environmentRow(e) as Environment));
    const candidates = snapshot.environments.environments.map((e, i) => ({
      id: e.id,
      ref: e,
      workspaceId: e.workspaceId || undefined,
      row: rows[i],
    }));
    plans.push(
      planKind('environments', candidates, memory, (k) => !staleWorkspace && (!k.workspaceId || k.workspaceId === activeId)),
    );
  }

  if (tabsChanged) {
    const rows = await secured(tabs.map((t) => tabRow(t, activeId) as TabRow));
    const candidates = tabs.map((t, i) => ({ id: t.id, ref: t, workspaceId: activeId, row: rows[i] }));
    plans.push(planKind('tabs', candidates, memory, (k) => k.workspaceId === activeId));
  }

  let historyPlan: KindPlan<unknown> | null = null;
  const historyIds = new Set<string>();
  if (historyChanged) {
    const rows = await secured(snapshot.history.requests.map((h) => historyRow(h) as HistoryItem));
    const candidates = snapshot.history.requests.map((h, i) => {
      historyIds.add(h.id);
      return { id: h.id, ref: h, row: rows[i] };
    });
    historyPlan = planKind('history', candidates, memory, () => true);
    plans.push(historyPlan);
  }

  // Workspace rows whose signature changed since the page last loaded or wrote them.
  const workspaceWrites: { row: Partial<WorkspaceRow> & { id: string }; signature: string }[] = [];
  if (workspacesChanged) {
    for (const ws of snapshot.workspaces.list) {
      if (memory.isDeleted(ws.id)) continue;
      const isActive = ws.id === activeId;
      const signature = workspaceSignature(ws, isActive ? ui : undefined);
      if (memory.workspaceSignatures.get(ws.id) === signature) continue;
      const row: Partial<WorkspaceRow> & { id: string } = {
        id: ws.id,
        name: ws.name,
        description: ws.description ?? null,
        locked: ws.locked ?? false,
        gitConfig: ws.gitConfig ?? null,
      };
      if (isActive) Object.assign(row, ui);
      workspaceWrites.push({ row, signature });
    }
  }

  const hasRecordWrites = plans.some((p) => p.upserts.length > 0 || p.deletes.length > 0) || historyPlan !== null;
  const writeSettings = settingsRowChanged;

  const globals = snapshot.environments.globalVariables ?? [];
  const [{ variables: securedGlobals }] = writeSettings ? await secured([{ variables: globals }]) : [{ variables: globals }];
  const certificates = snapshot.settings?.clientCertificates;
  const securedCertificates =
    writeSettings && Array.isArray(certificates) && certificates.some((c) => c?.passphrase)
      ? await storeCertificatePassphrases(certificates, await availableKeychainClient())
      : certificates;
  if (hasRecordWrites || writeSettings || workspaceWrites.length > 0) {
    await db.transaction('rw', [db.collections, db.environments, db.tabs, db.history, db.workspaces, db.settings], async () => {
      if (historyPlan) {
        // History is global and bounded: rows beyond the kept list go, whoever loaded them.
        const storedIds = (await db.history.toCollection().primaryKeys()) as string[];
        const extra = storedIds.filter((id) => !historyIds.has(id) && !historyPlan!.deletes.includes(id));
        historyPlan.deletes.push(...extra);
      }
      for (const plan of plans) {
        const table = db.table(plan.kind);
        if (plan.deletes.length > 0) await table.bulkDelete(plan.deletes);
        if (plan.upserts.length > 0) await table.bulkPut(plan.upserts.map((u) => u.row));
      }
      if (writeSettings) {
        const stored = (await db.settings.get(GLOBAL_SETTINGS_ID)) ?? ({ id: GLOBAL_SETTINGS_ID } as GlobalSettingsRow);
        const next: GlobalSettingsRow = { ...stored, ...snapshot.settings, id: GLOBAL_SETTINGS_ID };
        if (!staleWorkspace) next.lastActiveWorkspaceId = activeId;
        next.cookieJar = snapshot.cookieJar?.jarJSON ?? null;
        next.globalVariables = securedGlobals;
        if (securedCertificates) next.clientCertificates = securedCertificates;
        const vault = snapshot.vault;
        next.vault = vault
          ? { hasVault: vault.hasVault, vaultKeyStored: vault.vaultKeyStored, vaultKeyHash: vault.vaultKeyHash, secrets: vault.secrets.map(secretRecord) }
          : null;
        await db.settings.put(next);
      }
      if (workspaceWrites.length > 0) {
        const stored = await db.workspaces.bulkGet(workspaceWrites.map((w) => w.row.id));
        await db.workspaces.bulkPut(workspaceWrites.map((w, i) => ({ ...(stored[i] ?? {}), ...w.row }) as WorkspaceRow));
      }
    });
  }

  // -------------------------------------------------- remember what was written
  for (const plan of plans) applyPlan(plan, memory);
  for (const w of workspaceWrites) memory.workspaceSignatures.set(w.row.id, w.signature);
  if (!staleWorkspace) {
    slices.collections.set(activeId, snapshot.collections);
    slices.tabs.set(activeId, snapshot.tabs);
  }
  slices.environments = snapshot.environments.environments;
  slices.history = snapshot.history;
  slices.settings = snapshot.settings;
  slices.cookieJar = snapshot.cookieJar;
  slices.vault = snapshot.vault;
  slices.globalVariables = snapshot.environments.globalVariables;
  slices.activeWorkspaceId = activeId;
  slices.workspaceList = snapshot.workspaces.list;
}

/** Writes the active tab and environment into the active workspace's row, when either changed. */
export async function saveWorkspaceUiState(snapshot: UiSnapshot, options: SaveOptions = {}): Promise<void> {
  const db = options.db ?? (await pageDatabase());
  const memory = options.memory ?? persistenceMemory;
  const id = snapshot.workspaces?.activeId || DEFAULT_WORKSPACE_ID;
  if (memory.isDeleted(id)) return;
  const activeTabId = snapshot.tabs.activeTabId ?? null;
  const activeEnvironmentId = snapshot.environments.activeEnvironmentId ?? null;
  await db.transaction('rw', db.workspaces, async () => {
    const row = await db.workspaces.get(id);
    if (!row) {
      const name = snapshot.workspaces.list.find((w) => w.id === id)?.name ?? DEFAULT_WORKSPACE_NAME;
      await db.workspaces.put({ id, name, activeTabId, activeEnvironmentId });
      return;
    }
    if ((row.activeTabId ?? null) === activeTabId && (row.activeEnvironmentId ?? null) === activeEnvironmentId) return;
    await db.workspaces.put({ ...row, activeTabId, activeEnvironmentId });
  });
}
