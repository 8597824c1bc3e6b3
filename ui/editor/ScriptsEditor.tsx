import { memo, useCallback, useState } from 'react';
import { CustomSelect } from '../shell/primitives/CustomSelect';
import { useAppDispatch } from '../store/hooks';
import { updatePreRequestScript, updateTestScript } from '../store/slices/tabsSlice';
import type { Tab } from '../store/types';
import { CodeEditor } from './CodeEditor';

export const PRE_REQUEST_PLACEHOLDER = [
  '// Pre-request script runs before the request is sent.',
  '// Example:',
  "// vk.environment.set('timestamp', Date.now());",
].join('\n');

export const TEST_SCRIPT_PLACEHOLDER = [
  '// Test script runs after the response is received.',
  '// Example:',
  "vk.test('Status code is 200', () => {",
  '  vk.response.to.have.status(200);',
  '});',
  "vk.test('Response has data', () => {",
  '  const data = vk.response.json();',
  "  expect(data).to.have.property('id');",
  '});',
].join('\n');

type ScriptKind = 'pre' | 'test';

const filled = (text: string | undefined) => typeof text === 'string' && text.trim() !== '';

function ScriptsEditorInner({ tab }: { tab: Tab }) {
  const dispatch = useAppDispatch();
  const [kind, setKind] = useState<ScriptKind>('pre');
  const pre = tab.request.preRequestScript ?? '';
  const test = tab.request.testScript ?? '';
  const tabId = tab.id;

  const onChange = useCallback(
    (script: string) => {
      if (kind === 'pre') dispatch(updatePreRequestScript({ tabId, script }));
      else dispatch(updateTestScript({ tabId, script }));
    },
    [dispatch, kind, tabId],
  );

  return (
    <div className="tv-scripts-editor">
      <div className="tv-editor-toolbar" data-testid="script-kind-select">
        <CustomSelect
          items={[
            { id: 'pre', label: `Pre-request${filled(pre) ? ' ●' : ''}` },
            { id: 'test', label: `Tests${filled(test) ? ' ●' : ''}` },
          ]}
          value={kind}
          align="start"
          onChange={(id) => {
            if (id === 'pre' || id === 'test') setKind(id);
          }}
        />
      </div>
      <div className="tv-editor-fill">
        <CodeEditor
          key={kind}
          value={kind === 'pre' ? pre : test}
          onChange={onChange}
          language="js"
          placeholderText={kind === 'pre' ? PRE_REQUEST_PLACEHOLDER : TEST_SCRIPT_PLACEHOLDER}
          testId="script-editor"
        />
      </div>
    </div>
  );
}

export const ScriptsEditor = memo(ScriptsEditorInner);
