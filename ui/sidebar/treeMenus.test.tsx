import { describe, expect, it, vi } from 'vitest';
import { buildCollectionIndexMaps } from '../store/tree';
import { coll, folder, req } from '../store/testFixtures';
import { buildHistoryMenuItems, buildTreeContextMenuItems, type TreeMenuHandlers } from './treeMenus';

const handlers = (): TreeMenuHandlers => ({
  addRequest: vi.fn(),
  addFolder: vi.fn(),
  openInNewTab: vi.fn(),
  duplicate: vi.fn(),
  rename: vi.fn(),
  move: vi.fn(),
  exportItem: vi.fn(),
  generateSpecification: vi.fn(),
  remove: vi.fn(),
});

const labels = (items: { label: string; separator?: boolean; children?: { label: string }[] }[]) =>
  items.map((i) => (i.separator ? '---' : i.children ? `${i.label}[${i.children.map((c) => c.label).join(',')}]` : i.label));

describe('tree context menus', () => {
  const r = req('r1');
  const f = folder('f1', [req('r2')]);
  const c = coll('c1', [r], [f]);
  const collections = [c];

  it.each([
    ['collection', c, 'Add request,Add folder,---,Rename,Move,More[Export collection,Generate Specification],Delete'],
    ['folder', f, 'Add request,Add folder,---,Rename,Move,Export,Delete'],
    ['request', r, 'Add request,Open in new tab,---,Duplicate,Rename,Move,Export,Delete'],
  ] as const)('%s', (kind, item, expected) => {
    const items = buildTreeContextMenuItems(kind, item, collections, buildCollectionIndexMaps(collections), handlers());
    expect(labels(items).join(',')).toBe(expected);
    expect(items[items.length - 1].danger).toBe(true);
  });

  it('finds the owner by scanning when no index map is given, and adds into the folder for a folder', () => {
    const h = handlers();
    const items = buildTreeContextMenuItems('folder', f, collections, null, h);
    items[0].action!();
    expect(h.addRequest).toHaveBeenCalledWith('c1', 'f1');
    items.find((i) => i.label === 'Delete')!.action!();
    expect(h.remove).toHaveBeenCalledWith('folder', f, 'c1');
  });

  it('without an owner there is nothing to add into', () => {
    const items = buildTreeContextMenuItems('request', req('orphan'), collections, buildCollectionIndexMaps(collections), handlers());
    expect(labels(items)[0]).toBe('Open in new tab');
  });

  it('history menu', () => {
    expect(labels(buildHistoryMenuItems(false, true, vi.fn(), vi.fn()))).toEqual(['Show timestamp', 'Clear history']);
    expect(labels(buildHistoryMenuItems(true, false, vi.fn(), vi.fn()))).toEqual(['Hide timestamp']);
  });
});
