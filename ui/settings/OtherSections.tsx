import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';
import { appliedThemeName } from '../editor/editorSettings';
import { AppLogo } from '../shell/AppLogo';
import { WEBSITE_URL } from '../shell/links';
import { isLightTheme } from '../shell/themes';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import { setEnableTraceLogging, setRedactMode, setRedactSensitiveHeaders, setUseKeychainStore } from '../store/slices/settingsSlice';
import { openExternalUrl } from '../updates/updateController';
import { Code, SettingRow, Toggle } from './SettingRow';

export function DataSettingsSection() {
  const dispatch = useAppDispatch();
  const keychain = !!useAppSelector((s) => s.settings.useKeychainStore);
  return (
    <div className="tv-settings-rows">
      <SettingRow title="Keychain storage" help="Use the system keychain to store secrets and variables securely.">
        <Toggle label="Use keychain to store secrets" checked={keychain} onChange={(v) => dispatch(setUseKeychainStore(v))} />
      </SettingRow>
      <SettingRow title="Import data" help="Import a Tivoro data dump. This may overwrite existing data.">
        <button type="button" className="tv-button" onClick={() => toast.info('Import data feature is coming soon!')}>
          Import Data
        </button>
      </SettingRow>
      <SettingRow title="Export data" help="Export all your data into a single dump file.">
        <button type="button" className="tv-button" onClick={() => toast.info('Export data feature is coming soon!')}>
          Export Data
        </button>
      </SettingRow>
    </div>
  );
}

export function LoggingSettingsSection() {
  const dispatch = useAppDispatch();
  const trace = !!useAppSelector((s) => s.settings.enableTraceLogging);
  const redact = useAppSelector((s) => s.settings.redactSensitiveHeaders) !== false;
  const mode = useAppSelector((s) => s.settings.redactMode) ?? 'mask';
  return (
    <div className="tv-settings-rows">
      <SettingRow
        title="Enable trace logging"
        help="Prints a full trace of each outgoing request (URL, headers, body, metadata) to the console. Off by default."
      >
        <Toggle label="Enable trace logging" checked={trace} onChange={(v) => dispatch(setEnableTraceLogging(v))} />
      </SettingRow>
      <SettingRow
        title="Redact sensitive headers in traces"
        help={
          <>
            Headers like <Code>Authorization</Code> and <Code>Cookie</Code> will be redacted in trace logs to avoid leaking secrets.
            Enabled by default.
          </>
        }
      >
        <Toggle label="Redact sensitive headers in traces" checked={redact} onChange={(v) => dispatch(setRedactSensitiveHeaders(v))} />
      </SettingRow>
      {redact && (
        <SettingRow title="Redaction mode" help="Choose how sensitive header values are redacted in trace logs.">
          <div className="tv-radio-column">
            <label className="tv-check">
              <input type="radio" name="redactMode" checked={mode === 'mask'} onChange={() => dispatch(setRedactMode('mask'))} />
              Mask (keep first 3 chars)
            </label>
            <label className="tv-check">
              <input type="radio" name="redactMode" checked={mode === 'hash'} onChange={() => dispatch(setRedactMode('hash'))} />
              Hash placeholder
            </label>
            <span className="tv-setting-help">
              {mode === 'mask'
                ? 'Keeps the first 3 characters and replaces the rest with asterisks.'
                : 'Deterministic hash — useful for correlating values without exposing the secret.'}
            </span>
          </div>
        </SettingRow>
      )}
    </div>
  );
}

export function AboutSettingsSection() {
  const theme = useAppSelector((s) => s.settings.theme);
  // The applied classes already resolve "system" the way the shell did.
  const variant = theme === 'system' || !theme ? (isLightTheme(appliedThemeName()) ? 'light' : 'dark') : isLightTheme(theme) ? 'light' : 'dark';
  return (
    <div className="tv-settings-about">
      <div className={`tv-about-logo tv-about-logo-${variant}`} data-variant={variant}>
        <AppLogo height={40} alt="Tivoro" />
        <span className="tv-about-wordmark">Tivoro</span>
      </div>
      <p className="tv-setting-help">
        Tivoro is a fast, local-first, no-nonsense API client for macOS and Windows. No cloud account required. Just a powerful desktop
        tool for building and testing your APIs.
      </p>
      <p className="tv-about-version">Version {__APP_VERSION__}</p>
      <button type="button" className="tv-link-button" onClick={() => openExternalUrl(desktopAPI(), WEBSITE_URL)}>
        Website & support
      </button>
    </div>
  );
}
