import './primitives.css';
import type { MouseEvent, ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useEscapeLayer } from './escapeStack';

export interface ModalFrameProps {
  onClose: () => void;
  className?: string;
  ariaLabel?: string;
  children?: ReactNode;
}

/**
 * The frame of every dialog. Drawn into the body so that a transformed or
 * clipped ancestor never confines it. Escape closes only the topmost frame.
 */
export function ModalFrame({ onClose, className, ariaLabel, children }: ModalFrameProps) {
  useEscapeLayer(true, onClose);

  const onBackdropClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose();
  };

  return createPortal(
    <div className="tv-modal-backdrop" data-testid="modal-backdrop" onClick={onBackdropClick}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={ariaLabel}
        className={['tv-modal-panel', className].filter(Boolean).join(' ')}
        onClick={(event) => event.stopPropagation()}
      >
        {children}
      </div>
    </div>,
    document.body,
  );
}
