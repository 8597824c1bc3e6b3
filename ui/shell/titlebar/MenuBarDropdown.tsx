import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { nextEnabled, type WindowMenu } from './windowMenus';

export interface MenuBarDropdownProps {
  menu: WindowMenu;
  anchorEl: HTMLElement | null;
  onClose: () => void;
  onAction: (action: string) => void;
}

/** The open menu's items. Nothing in it takes focus, so Edit acts on the field that had it. */
export function MenuBarDropdown({ menu, anchorEl, onClose, onAction }: MenuBarDropdownProps) {
  const [highlight, setHighlight] = useState(-1);
  const [at, setAt] = useState<{ left: number; top: number }>({ left: 0, top: 0 });
  const ref = useRef<HTMLDivElement>(null);
  const live = useRef({ highlight, menu, onClose, onAction });
  live.current = { highlight, menu, onClose, onAction };

  useLayoutEffect(() => {
    const rect = anchorEl?.getBoundingClientRect();
    if (rect) setAt({ left: rect.left, top: rect.bottom + 1 });
    setHighlight(-1);
  }, [anchorEl, menu]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { highlight: h, menu: m } = live.current;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        live.current.onClose();
      } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        setHighlight(nextEnabled(m.items, h, event.key === 'ArrowDown' ? 1 : -1));
      } else if (event.key === 'Enter' && h >= 0) {
        event.preventDefault();
        event.stopPropagation();
        const action = m.items[h]?.action;
        live.current.onClose();
        if (action) live.current.onAction(action);
      }
    };
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (ref.current?.contains(target) || anchorEl?.contains(target)) return;
      live.current.onClose();
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('mousedown', onPress, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [anchorEl]);

  return createPortal(
    <div
      ref={ref}
      className="tv-menu tv-menubar-dropdown no-drag"
      role="menu"
      aria-label={menu.label}
      data-testid="menubar-dropdown"
      style={{ position: 'fixed', left: at.left, top: at.top }}
      onMouseDown={(event) => event.preventDefault()}
    >
      {menu.items.map((item, index) =>
        item.type === 'separator' ? (
          <div key={`sep-${index}`} className="tv-menu-separator" role="separator" />
        ) : (
          <div
            key={item.action ?? index}
            role="menuitem"
            data-action={item.action}
            aria-disabled={item.disabled || undefined}
            className={['tv-menu-item', index === highlight && 'tv-menu-highlighted'].filter(Boolean).join(' ')}
            onMouseEnter={() => setHighlight(index)}
            onMouseLeave={() => setHighlight(-1)}
            onClick={() => {
              if (item.disabled) return;
              onClose();
              if (item.action) onAction(item.action);
            }}
          >
            <span className="tv-menu-label">{item.label}</span>
            {item.shortcut && <span className="tv-menu-shortcut">{item.shortcut}</span>}
          </div>
        ),
      )}
    </div>,
    document.body,
  );
}
