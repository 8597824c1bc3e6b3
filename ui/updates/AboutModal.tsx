import { desktopAPI } from '../bridge/desktopAPI';
import { WEBSITE_URL } from '../shell/links';
import { ModalFrame } from '../shell/primitives/ModalFrame';
import { IconClose, IconExternalLink } from '../shell/icons';
import { AppLogo } from '../shell/AppLogo';
import { openExternalUrl } from './updateController';
import './updates.css';

export default function AboutModal({ onClose }: { onClose: () => void }) {
  return (
    <ModalFrame onClose={onClose} ariaLabel="About Tivoro" className="tv-about-modal">
      <button type="button" className="tv-icon-button tv-about-close" aria-label="Close about modal" onClick={onClose}>
        <IconClose size={14} />
      </button>
      <div className="tv-about-column">
        <AppLogo height={48} alt="Tivoro icon" />
        <p className="tv-about-text">Tivoro is a fast, local-first, no-nonsense API client for macOS and Windows.</p>
        <p className="tv-about-version">
          Version <span className="tv-mono">{__APP_VERSION__}</span>
        </p>
        <button type="button" className="tv-link-button" onClick={() => openExternalUrl(desktopAPI(), WEBSITE_URL)}>
          Website & support <IconExternalLink size={12} />
        </button>
        <p className="tv-about-muted">© {new Date().getFullYear()} Tivoro. Made for developers who like their tools fast.</p>
      </div>
    </ModalFrame>
  );
}
