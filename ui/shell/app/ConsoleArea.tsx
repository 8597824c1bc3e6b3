import { lazy, Suspense, type ReactNode } from 'react';
import { Group, Panel, Separator } from 'react-resizable-panels';

const ConsolePanel = lazy(() => import('../../console/ConsolePanel'));

export interface WithConsoleProps {
  id: string;
  isConsoleOpen: boolean;
  onCloseConsole: () => void;
  children: ReactNode;
  /** Smallest share of the content above the console, as a percentage. */
  contentMinSize?: number;
  consoleMaxSize?: number;
}

/**
 * A vertical group of some content and, while open, the console panel below a
 * one-pixel row handle: default 30 %, at least 10 %, collapsible.
 */
export function WithConsole({ id, isConsoleOpen, onCloseConsole, children, contentMinSize, consoleMaxSize = 80 }: WithConsoleProps) {
  return (
    <Group orientation="vertical" id={`${id}-group`} className="tv-fill">
      <Panel id={`${id}-content`} minSize={contentMinSize !== undefined ? `${contentMinSize}%` : undefined} className="tv-panel-fill">
        {children}
      </Panel>
      {isConsoleOpen && (
        <>
          <Separator className="tv-row-handle" data-testid="console-divider" />
          <Panel
            id={`${id}-console`}
            data-testid="console-panel"
            defaultSize="30%"
            minSize="10%"
            maxSize={`${consoleMaxSize}%`}
            collapsible
            className="tv-panel-fill"
          >
            <Suspense fallback={null}>
              <ConsolePanel onClose={onCloseConsole} />
            </Suspense>
          </Panel>
        </>
      )}
    </Group>
  );
}
