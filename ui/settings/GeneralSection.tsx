import { NumberWithUnit } from '../shell/primitives/NumberWithUnit';
import { DEFAULT_EDITOR_FONT_FAMILY, DEFAULT_EDITOR_FONT_SIZE } from '../store/defaults';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import {
  setAlwaysDiscardUnsavedOnClose,
  setEditorFontFamily,
  setEditorFontSize,
  setFollowRedirectsDefault,
  setMaxRedirectsDefault,
  setRequestTimeout,
  setResponseLayout,
  setSendNoCacheHeader,
  setSendUuidTokenHeader,
} from '../store/slices/settingsSlice';
import { Code, SettingRow, Toggle } from './SettingRow';
import { SettingsSelect } from './SettingsSelect';

const LAYOUTS = [
  { id: 'vertical', label: 'Vertical' },
  { id: 'horizontal', label: 'Horizontal' },
];

export function GeneralSettingsSection() {
  const dispatch = useAppDispatch();
  const s = useAppSelector((state) => state.settings);
  const discard = 'Always discard unsaved changes when closing a tab';
  return (
    <div className="tv-settings-rows">
      <SettingRow
        title="Two-pane View"
        help="Choose between vertical/horizontal view for the response pane. Horizontal layout works best on wider screens."
      >
        <SettingsSelect
          items={LAYOUTS}
          selectedId={s.responseLayout}
          placeholder="Select layout"
          ariaLabel="Two-pane View"
          onChange={(id) => {
            if (id === 'vertical' || id === 'horizontal') dispatch(setResponseLayout(id));
          }}
        />
      </SettingRow>
      <SettingRow title="Request Timeout" help="How long a request waits for a response before timing out. Set to 0 to never time out.">
        <NumberWithUnit id="timeout" min={0} unit="ms" ariaLabel="Request Timeout" value={s.requestTimeout ?? 0} onChange={(v) => dispatch(setRequestTimeout(v))} />
      </SettingRow>
      <SettingRow title={discard} help="You won't be prompted to save changes when closing a tab. You can change this anytime in Settings.">
        <Toggle label={discard} checked={!!s.alwaysDiscardUnsavedOnClose} onChange={(v) => dispatch(setAlwaysDiscardUnsavedOnClose(v))} />
      </SettingRow>
      <SettingRow title="Editor settings" help="Customize the editor font and size. These settings apply globally to all code editor panes.">
        <button
          type="button"
          className="tv-button"
          onClick={() => {
            dispatch(setEditorFontFamily(DEFAULT_EDITOR_FONT_FAMILY));
            dispatch(setEditorFontSize(DEFAULT_EDITOR_FONT_SIZE));
          }}
        >
          Reset
        </button>
      </SettingRow>
      <SettingRow title="Font Family">
        <input
          className="tv-input tv-settings-wide"
          aria-label="Editor font family"
          value={s.editorFontFamily || DEFAULT_EDITOR_FONT_FAMILY}
          onChange={(event) => dispatch(setEditorFontFamily(event.target.value))}
        />
      </SettingRow>
      <SettingRow title="Font Size" help="Font size in pixels for all code editing panes.">
        <NumberWithUnit
          id="editorFontSize"
          min={8}
          max={36}
          unit="px"
          ariaLabel="Font Size"
          value={s.editorFontSize ?? DEFAULT_EDITOR_FONT_SIZE}
          onChange={(v) => dispatch(setEditorFontSize(v))}
        />
      </SettingRow>
      <SettingRow
        title="Send no-cache header"
        help={
          <>
            Adds <Code>Cache-Control: no-cache</Code> and <Code>Pragma: no-cache</Code> to all outgoing requests.
          </>
        }
      >
        <Toggle label="Send no-cache header" checked={!!s.sendNoCacheHeader} onChange={(v) => dispatch(setSendNoCacheHeader(v))} />
      </SettingRow>
      <SettingRow
        title="Send UUID correlation header"
        help={
          <>
            Appends a random UUID to every outgoing request as <Code>Tivoro-Correlation-ID</Code>. Useful for debugging individual
            requests.
          </>
        }
      >
        <Toggle label="Send UUID correlation header" checked={!!s.sendUuidTokenHeader} onChange={(v) => dispatch(setSendUuidTokenHeader(v))} />
      </SettingRow>
      <SettingRow title="Follow redirects by default" help="Requests will automatically follow HTTP redirects up to the limit below.">
        <Toggle
          label="Follow redirects by default"
          checked={s.followRedirectsDefault !== false}
          onChange={(v) => dispatch(setFollowRedirectsDefault(v))}
        />
      </SettingRow>
      <SettingRow title="Max redirects">
        {/* A count, not a duration: no unit. */}
        <NumberWithUnit id="maxRedirects" min={0} unit="" ariaLabel="Max redirects" value={s.maxRedirectsDefault ?? 10} onChange={(v) => dispatch(setMaxRedirectsDefault(v))} />
      </SettingRow>
    </div>
  );
}
