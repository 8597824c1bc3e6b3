// Rows the user reorders by dragging a handle (pointer after 4 px, or keyboard).
import {
  closestCenter,
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
} from '@dnd-kit/core';
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { createContext, useContext, useState, type CSSProperties, type ReactNode } from 'react';
import './sidebar.css';

type SortableBinding = Pick<ReturnType<typeof useSortable>, 'attributes' | 'listeners' | 'setActivatorNodeRef'>;

const RowContext = createContext<SortableBinding | null>(null);

export function DragHandle() {
  const binding = useContext(RowContext);
  return (
    <button
      type="button"
      className="tv-drag-handle"
      aria-label="Reorder row"
      title="Drag to reorder"
      ref={binding?.setActivatorNodeRef}
      {...binding?.attributes}
      {...binding?.listeners}
    >
      <span aria-hidden="true">⋮⋮</span>
    </button>
  );
}

/** With `faded`, the row stays in the list dimmed while an overlay copy is dragged instead. */
export function SortableRow({ id, children, className, faded = false }: { id: string; children: ReactNode; className?: string; faded?: boolean }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id });
  const dragged: CSSProperties | null = !isDragging ? null : faded ? { opacity: 0.4 } : { opacity: 0.7, position: 'relative', zIndex: 10 };
  const style: CSSProperties = {
    transform: CSS.Transform.toString(transform),
    transition,
    ...dragged,
  };
  return (
    <RowContext.Provider value={{ attributes, listeners, setActivatorNodeRef }}>
      <div ref={setNodeRef} style={style} className={className} data-sortable-id={id}>
        {children}
      </div>
    </RowContext.Provider>
  );
}

export interface SortableListProps<T extends { id: string }> {
  items: T[];
  onReorder: (movedId: string, targetId: string) => void;
  renderItem: (item: T) => ReactNode;
  rowClassName?: string;
  /** While dragging, a copy of the row follows the pointer and the row itself is faded. */
  overlay?: boolean;
}

/** Calls `onReorder` with the moved and the target id on a drop over another row; a drop on itself or nowhere does nothing. */
export function handleDragEnd(event: Pick<DragEndEvent, 'active' | 'over'>, onReorder: (movedId: string, targetId: string) => void) {
  const { active, over } = event;
  if (!over || active.id === over.id) return;
  onReorder(String(active.id), String(over.id));
}

export function SortableList<T extends { id: string }>({ items, onReorder, renderItem, rowClassName, overlay = false }: SortableListProps<T>) {
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const [activeId, setActiveId] = useState<string | null>(null);
  const active = overlay && activeId !== null ? (items.find((item) => item.id === activeId) ?? null) : null;
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      onDragStart={(event) => setActiveId(String(event.active.id))}
      onDragCancel={() => setActiveId(null)}
      onDragEnd={(event) => {
        setActiveId(null);
        handleDragEnd(event, onReorder);
      }}
    >
      <SortableContext items={items.map((item) => item.id)} strategy={verticalListSortingStrategy}>
        {items.map((item) => (
          <SortableRow key={item.id} id={item.id} className={rowClassName} faded={overlay}>
            {renderItem(item)}
          </SortableRow>
        ))}
      </SortableContext>
      {overlay && (
        <DragOverlay>
          {active && (
            // A picture of the row: nothing in it takes focus or clicks.
            <div className={['tv-drag-overlay', rowClassName].filter(Boolean).join(' ')} data-testid="drag-overlay" inert aria-hidden="true">
              {renderItem(active)}
            </div>
          )}
        </DragOverlay>
      )}
    </DndContext>
  );
}
