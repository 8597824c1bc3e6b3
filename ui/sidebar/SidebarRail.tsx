// The vertical rail of page buttons beside the sidebar panel.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { IconBox, IconGitBranch, IconHistory, IconImport, IconPlus, IconRunner, IconSettings } from '../shell/icons';
import { ContextMenu } from '../shell/primitives';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { newId } from '../store/ids';
import { importCollection } from '../store/slices/collectionsSlice';
import { setSidebarActiveTab } from '../store/slices/settingsSlice';
import { openTabNew } from '../store/slices/tabsSlice';
import type { Request, SidebarTab } from '../store/types';
import { menuEntry } from './treeMenus';
import './sidebar.css';

export const TOOLTIP_DELAY_MS = 150;

export interface RailButtonProps {
  pageId: string;
  title: string;
  icon: ReactNode;
  activePage: string;
  activate: (pageId: SidebarTab) => void;
  onClick?: () => void;
  activeOverride?: boolean;
  testId?: string;
}

export function RailButton({ pageId, title, icon, activePage, activate, onClick, activeOverride, testId }: RailButtonProps) {
  const [tooltip, setTooltip] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const active = activeOverride ?? activePage === pageId;

  const show = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setTooltip(true), TOOLTIP_DELAY_MS);
  };
  const hide = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setTooltip(false);
  };
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  return (
    <span className="tv-rail-slot">
      <button
        type="button"
        className={active ? 'tv-rail-button tv-rail-active' : 'tv-rail-button'}
        aria-label={title}
        aria-pressed={active}
        data-testid={testId ?? `rail-${pageId}`}
        onMouseEnter={show}
        onMouseLeave={hide}
        onFocus={show}
        onBlur={hide}
        onClick={() => (onClick ? onClick() : activate(pageId as SidebarTab))}
      >
        {icon}
      </button>
      {tooltip && (
        <span role="tooltip" className="tv-rail-tooltip">
          {title}
        </span>
      )}
    </span>
  );
}

export interface SidebarRailProps {
  onImportClick: () => void;
  onSettingsClick: () => void;
  onHelpClick: () => void;
}

function newHttpRequest(): Request {
  return { id: newId(), name: 'New Request', method: 'GET', url: '', params: [], headers: [], body: { type: 'none' }, requestType: 'rest' };
}

function newGraphQLRequest(): Request {
  return {
    id: newId(),
    name: 'New Request',
    method: 'POST',
    url: '',
    params: [],
    headers: [],
    body: { type: 'graphql', query: '', variables: '' },
    requestType: 'graphql',
  };
}

export function SidebarRail({ onImportClick, onSettingsClick, onHelpClick }: SidebarRailProps) {
  const dispatch = useAppDispatch();
  const activePage = useAppSelector((s) => s.settings.sidebarActiveTab);
  const workspaceId = useAppSelector((s) => s.workspaces.activeId);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const activate = (page: SidebarTab) => dispatch(setSidebarActiveTab(page));

  // Requests opened here stay unsaved until the user saves them.
  const items = [
    menuEntry('HTTP', 'new-http', () => dispatch(openTabNew(newHttpRequest()))),
    menuEntry('GraphQL', 'new-graphql', () => dispatch(openTabNew(newGraphQLRequest()))),
    { label: '', separator: true },
    menuEntry('Collection', 'new-collection-rail', () => {
      dispatch(importCollection({ id: newId(), name: 'New Collection', requests: [], folders: [], workspaceId }));
      dispatch(setSidebarActiveTab('collections'));
    }),
  ];

  return (
    <nav className="tv-rail" aria-label="Sidebar rail" data-testid="sidebar-rail">
      <button
        type="button"
        className="tv-rail-new"
        aria-label="New"
        title="New"
        data-testid="rail-new"
        onClick={(event) => {
          const rect = event.currentTarget.getBoundingClientRect();
          setMenu({ x: rect.right + 6, y: rect.top });
        }}
      >
        <IconPlus size={16} />
      </button>
      <RailButton pageId="collections" title="Collections" icon={<IconBox size={18} />} activePage={activePage} activate={activate} />
      <RailButton pageId="history" title="History" icon={<IconHistory size={18} />} activePage={activePage} activate={activate} />
      <RailButton
        pageId="collection-runner"
        title="Collection Runner"
        icon={<IconRunner size={18} />}
        activePage={activePage}
        activate={activate}
      />
      <div className="tv-rail-fill" />
      <RailButton pageId="git" title="Git" icon={<IconGitBranch size={18} />} activePage={activePage} activate={activate} />
      <RailButton
        pageId="import"
        title="Import"
        icon={<IconImport size={18} />}
        activePage={activePage}
        activate={activate}
        onClick={onImportClick}
        activeOverride={false}
      />
      <RailButton
        pageId="settings"
        title="Settings"
        icon={<IconSettings size={18} />}
        activePage={activePage}
        activate={activate}
        onClick={onSettingsClick}
      />
      <RailButton
        pageId="help"
        title="Help"
        icon={<span className="tv-rail-glyph">?</span>}
        activePage={activePage}
        activate={activate}
        onClick={onHelpClick}
        activeOverride={false}
      />
      {menu && <ContextMenu x={menu.x} y={menu.y} items={items} onClose={() => setMenu(null)} />}
    </nav>
  );
}
