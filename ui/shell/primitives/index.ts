export {
  ContextMenu,
  ContextSubmenu,
  ContextMenuLabel,
  ContextMenuHost,
  placeMenu,
  placeSubmenu,
  MENU_WIDTH,
  EDGE_MARGIN,
  type ContextMenuItem,
  type ContextMenuProps,
} from './ContextMenu';
export { ModalFrame, type ModalFrameProps } from './ModalFrame';
export { DialogHead } from './DialogHead';
export { PromptDialog, type PromptDialogProps } from './PromptDialog';
export { MethodIcon, RequestMethodIcon } from './MethodIcon';
export { CustomSelect, type CustomSelectOption, type CustomSelectProps } from './CustomSelect';
export { NumberWithUnit, clamp, parseTyped, type NumberWithUnitProps } from './NumberWithUnit';
export { useEscapeLayer } from './escapeStack';
