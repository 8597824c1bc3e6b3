import { useEffect, useState, type ReactNode } from 'react';
import { SHOW_DATA_SECTION, SHOW_GIT_SYNC } from '../shell/features';
import {
  IconClose,
  IconDatabase,
  IconGitBranch,
  IconInfo,
  IconKeyboard,
  IconPalette,
  IconScrollText,
  IconShieldCheck,
  IconSliders,
} from '../shell/icons';
import { ModalFrame } from '../shell/primitives/ModalFrame';
import { afterNextPaint } from '../store/nextFrame';
import { CertificateSettingsSection } from './CertificateSection';
import { GeneralSettingsSection } from './GeneralSection';
import { AboutSettingsSection, DataSettingsSection, LoggingSettingsSection } from './OtherSections';
import { ShortcutSettingsSection } from './ShortcutSection';
import { ThemeSettingsSection } from './ThemeSection';
import { GitSyncSettingsSection } from '../workspace/GitSyncSettingsSection';
import '../updates/updates.css';
import './settings.css';

type SectionId = 'General' | 'Themes' | 'Data' | 'Git Sync' | 'Certificates' | 'Logging' | 'Shortcuts' | 'About';

interface Section {
  id: SectionId;
  icon: ReactNode;
  heading: string | null;
  view: () => ReactNode;
}

// The workspace page's git settings mount here once that page lands.

export function settingsSections(flags = { data: SHOW_DATA_SECTION, git: SHOW_GIT_SYNC }): Section[] {
  const all: (Section | false)[] = [
    { id: 'General', icon: <IconSliders size={14} />, heading: 'General Settings', view: () => <GeneralSettingsSection /> },
    { id: 'Themes', icon: <IconPalette size={14} />, heading: 'Themes', view: () => <ThemeSettingsSection /> },
    flags.data && { id: 'Data', icon: <IconDatabase size={14} />, heading: 'Data', view: () => <DataSettingsSection /> },
    flags.git && { id: 'Git Sync', icon: <IconGitBranch size={14} />, heading: 'Git Sync', view: () => <GitSyncSettingsSection /> },
    { id: 'Certificates', icon: <IconShieldCheck size={14} />, heading: 'Certificates', view: () => <CertificateSettingsSection /> },
    { id: 'Logging', icon: <IconScrollText size={14} />, heading: 'Logging', view: () => <LoggingSettingsSection /> },
    { id: 'Shortcuts', icon: <IconKeyboard size={14} />, heading: 'Keyboard Shortcuts', view: () => <ShortcutSettingsSection /> },
    { id: 'About', icon: <IconInfo size={14} />, heading: null, view: () => <AboutSettingsSection /> },
  ];
  return all.filter((s): s is Section => !!s);
}

export function SettingsModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const [active, setActive] = useState<SectionId>('General');
  // The first frame draws the dialog's frame and its list of sections; the section's rows, whose
  // text takes longer to lay out than the rest, follow once that frame has painted (the dialog is
  // still fading in then). Switching sections later draws the new section at once.
  const [bodyShown, setBodyShown] = useState(false);
  useEffect(() => (isOpen ? afterNextPaint(() => setBodyShown(true)) : undefined), [isOpen]);
  if (!isOpen) return null;
  const sections = settingsSections();
  const section = sections.find((s) => s.id === active) ?? sections[0];
  return (
    <ModalFrame onClose={onClose} ariaLabel="Settings" className="tv-settings-modal">
      <nav className="tv-settings-nav" aria-label="Settings sections">
        {sections.map((s) => (
          <button
            key={s.id}
            type="button"
            aria-current={s.id === section.id ? 'page' : undefined}
            className={s.id === section.id ? 'tv-settings-nav-item tv-settings-nav-on' : 'tv-settings-nav-item'}
            onClick={() => setActive(s.id)}
          >
            {s.icon}
            {s.id}
          </button>
        ))}
      </nav>
      <div className="tv-settings-content">
        <div className="tv-settings-head">
          <h2 className="tv-settings-heading">{section.heading}</h2>
          <button type="button" className="tv-icon-button" aria-label="Close settings" onClick={onClose}>
            <IconClose size={14} />
          </button>
        </div>
        <div className="tv-settings-body" key={section.id}>
          {bodyShown && section.view()}
        </div>
      </div>
    </ModalFrame>
  );
}

export default SettingsModal;
