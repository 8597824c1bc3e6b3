import { ModalFrame } from '../primitives/ModalFrame';

// Stand-ins for pages, panels and dialogs whose own modules are not in the
// program yet. Each names what belongs in its place; the shell's wiring around
// it (open/close state, routing, layout) is already the real one.

export function PendingView({ name, onClose, strip }: { name: string; onClose?: () => void; strip?: boolean }) {
  return (
    <div className={strip ? 'tv-pending tv-pending-strip' : 'tv-pending'} data-testid="pending-view" data-page={name}>
      <span className="tv-pending-name">{name}</span>
      {onClose && (
        <button type="button" className="tv-button" onClick={onClose}>
          Close
        </button>
      )}
    </div>
  );
}

export function PendingDialog({ name, onClose }: { name: string; onClose: () => void }) {
  return (
    <ModalFrame onClose={onClose} ariaLabel={name} className="tv-pending-dialog">
      <PendingView name={name} onClose={onClose} />
    </ModalFrame>
  );
}
