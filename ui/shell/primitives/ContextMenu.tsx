import './primitives.css';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { IconChevronRight } from '../icons';
import { useEscapeLayer } from './escapeStack';
import { readZoom } from '../zoom';

export interface ContextMenuItem {
  label: string;
  icon?: ReactNode;
  action?: () => void;
  shortcut?: string;
  danger?: boolean;
  separator?: boolean;
  children?: ContextMenuItem[];
  keepOpen?: boolean;
  node?: ReactNode;
}

export const MENU_WIDTH = 176;
export const EDGE_MARGIN = 8;

type Origin = 'top left' | 'top right' | 'bottom left' | 'bottom right';

export interface MenuPlacement {
  left: number;
  top: number;
  origin: Origin;
}

/**
 * Where a menu of `width` by `height` opened at (x, y) goes so that it stays
 * EDGE_MARGIN inside a `viewWidth` by `viewHeight` window.
 */
export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  viewWidth: number,
  viewHeight: number,
  align: 'left' | 'right' = 'left',
): MenuPlacement {
  let left = align === 'right' ? x - width : x;
  let towardsLeft = align === 'right';
  if (left + width > viewWidth - EDGE_MARGIN) {
    left = Math.max(EDGE_MARGIN, viewWidth - width - EDGE_MARGIN);
    towardsLeft = true;
  }
  if (left < EDGE_MARGIN) left = EDGE_MARGIN;
  let top = y;
  let upwards = false;
  if (top + height > viewHeight - EDGE_MARGIN) {
    top = Math.max(EDGE_MARGIN, y - height);
    upwards = true;
  }
  const origin = `${upwards ? 'bottom' : 'top'} ${towardsLeft ? 'right' : 'left'}` as Origin;
  return { left, top, origin };
}

/** Beside the parent entry, flipped to its left and moved up where the window ends. */
export function placeSubmenu(
  parent: Pick<DOMRect, 'left' | 'right' | 'top'>,
  width: number,
  height: number,
  viewWidth: number,
  viewHeight: number,
): { left: number; top: number } {
  let left = parent.right;
  if (left + width > viewWidth - EDGE_MARGIN) left = Math.max(EDGE_MARGIN, parent.left - width);
  let top = parent.top;
  if (top + height > viewHeight - EDGE_MARGIN) top = Math.max(EDGE_MARGIN, viewHeight - height - EDGE_MARGIN);
  return { left, top };
}

export interface ContextMenuLabelProps {
  label: string;
  className?: string;
}

/** Cut with an ellipsis; a label that does not fit scrolls sideways while pointed at. */
export function ContextMenuLabel({ label, className }: ContextMenuLabelProps) {
  const boxRef = useRef<HTMLSpanElement>(null);
  const [overflow, setOverflow] = useState(0);
  const [hovered, setHovered] = useState(false);

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const extra = box.scrollWidth - box.clientWidth;
    setOverflow(extra > 2 ? extra : 0);
  }, [label]);

  const scrolling = hovered && overflow > 0;
  return (
    <span
      ref={boxRef}
      className={['tv-menu-label', scrolling ? 'tv-menu-label-scrolling' : null, className].filter(Boolean).join(' ')}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
    >
      <span
        className="tv-menu-label-text"
        style={scrolling ? ({ '--tv-marquee-distance': `-${overflow}px` } as CSSProperties) : undefined}
      >
        {label}
      </span>
    </span>
  );
}

function MenuEntry({
  item,
  highlighted,
  onPoint,
  onChoose,
  entryRef,
}: {
  item: ContextMenuItem;
  highlighted: boolean;
  onPoint: (element: HTMLElement) => void;
  onChoose: () => void;
  entryRef?: (element: HTMLDivElement | null) => void;
}) {
  if (item.separator) {
    return (
      <div
        role="separator"
        className={['tv-menu-separator', highlighted ? 'tv-menu-highlighted' : null].filter(Boolean).join(' ')}
        ref={entryRef}
        onMouseEnter={(event) => onPoint(event.currentTarget)}
      />
    );
  }
  const hasChildren = Boolean(item.children?.length);
  return (
    <div
      ref={entryRef}
      role="menuitem"
      aria-haspopup={hasChildren ? 'menu' : undefined}
      className={[
        'tv-menu-item',
        highlighted ? 'tv-menu-highlighted' : null,
        item.danger ? 'tv-menu-danger' : null,
      ]
        .filter(Boolean)
        .join(' ')}
      onMouseEnter={(event) => onPoint(event.currentTarget)}
      onClick={(event) => {
        event.stopPropagation();
        onChoose();
      }}
    >
      {item.node ?? (
        <>
          <span className="tv-menu-icon">{item.icon}</span>
          <ContextMenuLabel label={item.label} />
          {hasChildren ? (
            <IconChevronRight size={12} className="tv-menu-chevron" />
          ) : item.shortcut ? (
            <span className="tv-menu-shortcut">{item.shortcut}</span>
          ) : null}
        </>
      )}
    </div>
  );
}

export interface ContextSubmenuProps {
  items: ContextMenuItem[];
  parentRect: Pick<DOMRect, 'left' | 'right' | 'top'>;
  onClose: () => void;
  menuRef?: (element: HTMLDivElement | null) => void;
}

export function ContextSubmenu({ items, parentRect, onClose, menuRef }: ContextSubmenuProps) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const [highlight, setHighlight] = useState(-1);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    const z = readZoom();
    setPosition(placeSubmenu(parentRect, width || MENU_WIDTH, height, window.innerWidth / z, window.innerHeight / z));
  }, [parentRect, items]);

  return (
    <div
      ref={(el) => {
        ref.current = el;
        menuRef?.(el);
      }}
      role="menu"
      aria-label="Submenu"
      className="tv-menu tv-submenu"
      style={{
        position: 'fixed',
        width: MENU_WIDTH,
        left: position?.left ?? parentRect.right,
        top: position?.top ?? parentRect.top,
        visibility: position ? 'visible' : 'hidden',
      }}
      onMouseDown={(event) => event.stopPropagation()}
    >
      {items.map((item, index) => (
        <MenuEntry
          key={index}
          item={item}
          highlighted={index === highlight}
          onPoint={() => setHighlight(index)}
          onChoose={() => {
            if (item.separator) return;
            item.action?.();
            onClose();
          }}
        />
      ))}
    </div>
  );
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose: () => void;
  align?: 'left' | 'right';
}

export function ContextMenu({ x, y, items, onClose, align = 'left' }: ContextMenuProps) {
  const menuRef = useRef<HTMLDivElement | null>(null);
  const submenuRef = useRef<HTMLDivElement | null>(null);
  const entryRefs = useRef<(HTMLDivElement | null)[]>([]);
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);
  const [highlight, setHighlight] = useState(0);
  const [submenu, setSubmenu] = useState<{ index: number; rect: DOMRect } | null>(null);

  const latest = useRef({ items, highlight, onClose });
  latest.current = { items, highlight, onClose };

  useLayoutEffect(() => {
    const el = menuRef.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    // Pointer and window sizes are screen pixels; under a page zoom the menu is placed in zoomed ones.
    const z = readZoom();
    setPlacement(placeMenu(x / z, y / z, width || MENU_WIDTH, height, window.innerWidth / z, window.innerHeight / z, align));
  }, [x, y, align, items]);

  // New entries start the highlight over and drop a submenu of the old ones.
  useEffect(() => {
    setHighlight(0);
    setSubmenu(null);
  }, [items]);

  const choose = useCallback((item: ContextMenuItem | undefined) => {
    if (!item || item.separator) return;
    item.action?.();
    if (!item.keepOpen) latest.current.onClose();
  }, []);

  useEscapeLayer(true, () => {
    if (submenu) setSubmenu(null);
    else onClose();
  });

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { items: list, highlight: at } = latest.current;
      if (list.length === 0) return;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const delta = event.key === 'ArrowDown' ? 1 : -1;
        setHighlight((at + delta + list.length) % list.length);
      } else if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        const item = list[at];
        // An entry that only holds a submenu opens it, as pointing at it does.
        if (item?.children?.length && !item.action) {
          const element = entryRefs.current[at];
          if (element) setSubmenu({ index: at, rect: element.getBoundingClientRect() });
          return;
        }
        choose(item);
      }
    };
    const onMouseDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (menuRef.current?.contains(target) || submenuRef.current?.contains(target))) return;
      latest.current.onClose();
    };
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('mousedown', onMouseDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      document.removeEventListener('mousedown', onMouseDown);
    };
  }, [choose]);

  const point = (index: number, element: HTMLElement) => {
    setHighlight(index);
    const item = items[index];
    if (item?.children?.length) setSubmenu({ index, rect: element.getBoundingClientRect() });
    else setSubmenu(null);
  };

  const submenuItems = submenu ? items[submenu.index]?.children : undefined;

  return createPortal(
    <>
      <div
        ref={menuRef}
        role="menu"
        aria-label="Context menu"
        className="tv-menu"
        data-testid="context-menu"
        style={{
          position: 'fixed',
          width: MENU_WIDTH,
          left: placement?.left ?? x,
          top: placement?.top ?? y,
          transformOrigin: placement?.origin ?? 'top left',
          visibility: placement ? 'visible' : 'hidden',
        }}
        onContextMenu={(event) => event.preventDefault()}
      >
        {items.map((item, index) => (
          <MenuEntry
            key={index}
            item={item}
            highlighted={index === highlight}
            entryRef={(el) => {
              entryRefs.current[index] = el;
            }}
            onPoint={(el) => point(index, el)}
            onChoose={() => {
              if (item.children?.length && !item.action) return;
              choose(item);
            }}
          />
        ))}
      </div>
      {submenu && submenuItems && (
        <ContextSubmenu
          items={submenuItems}
          parentRect={submenu.rect}
          onClose={onClose}
          menuRef={(el) => {
            submenuRef.current = el;
          }}
        />
      )}
    </>,
    document.body,
  );
}

/**
 * Opens one context menu at a time, outside any component tree, into the body.
 * Menus opened this way carry no store context: their entries are plain.
 */
class ContextMenuHostImpl {
  private root: Root | null = null;
  private container: HTMLElement | null = null;
  private generation = 0;

  open(x: number, y: number, items: ContextMenuItem[]): void {
    if (!this.root) {
      this.container = document.createElement('div');
      this.container.setAttribute('data-context-menu-host', '');
      document.body.appendChild(this.container);
      this.root = createRoot(this.container);
    }
    const generation = ++this.generation;
    const close = () => {
      if (generation === this.generation) this.close();
    };
    this.root.render(<ContextMenu key={generation} x={x} y={y} items={items} onClose={close} />);
  }

  /** Opens at the element's bottom-right corner. */
  openAtElement(element: Element, items: ContextMenuItem[]): void {
    const rect = element.getBoundingClientRect();
    this.open(rect.right, rect.bottom, items);
  }

  close(): void {
    this.generation++;
    this.root?.render(null);
  }
}

export const ContextMenuHost = new ContextMenuHostImpl();
