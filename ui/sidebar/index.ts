// The collections sidebar, the history list, the search palette and the shared editors.
export { SidebarRail, RailButton } from './SidebarRail';
export { SidebarPanel, SidebarPanelView } from './SidebarPanelView';
export { CollectionTree } from './CollectionTree';
export { HistoryList } from './HistoryList';
export { formatHistoryDay, formatHistoryTime, groupHistoryByDay } from './historyGrouping';
export { buildTreeContextMenuItems, buildHistoryMenuItems } from './treeMenus';
export { ConfirmDialog, ConfirmDeleteDialog } from './ConfirmDialogs';
export { SaveToPicker, type PickerTarget, type SaveToPickerProps } from './SaveToPicker';
export { MoveItemDialog, MoveCollectionDialog } from './MoveDialogs';
export { SortableList, SortableRow, DragHandle } from './SortableList';
export { DescriptionPopover } from './DescriptionPopover';
export { VariablesTableEditor, VariableRow } from './VariablesTableEditor';
export { buildSearchIndex, matchesLoosely, SEARCH_RESULT_LIMIT, highlightMatch } from './searchIndex';
export { registerSidebarIntegrations, type SidebarIntegrations } from './integrations';
// GlobalSearch is loaded on first use: import it from './GlobalSearch' lazily.
