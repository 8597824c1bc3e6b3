import { describe, expect, it } from 'vitest';
import type { UnknownAction } from '@reduxjs/toolkit';
import { DEFAULT_SETTINGS } from '../defaults';
import type { Settings } from '../types';
import {
  initialSettingsState,
  setClientCertificates,
  setEditorFontSize,
  setMaxRedirectsDefault,
  setRequestTimeout,
  setSidebarSection,
  settingsReducer,
} from './settingsSlice';

describe('settings', () => {
  it('starts from the defaults', () => {
    expect(initialSettingsState).toEqual({
      theme: 'system',
      requestTimeout: 5000,
      responseLayout: 'vertical',
      sidebarActiveTab: 'collections',
      sidebarOpenSections: { history: true },
      alwaysDiscardUnsavedOnClose: false,
      useKeychainStore: false,
      sendNoCacheHeader: false,
      sendUuidTokenHeader: false,
      enableTraceLogging: false,
      redactSensitiveHeaders: true,
      redactMode: 'mask',
      showHistoryTimestamp: false,
      followRedirectsDefault: true,
      maxRedirectsDefault: 10,
      sslVerificationEnabled: true,
      clientCertificates: [],
      editorFontFamily: "'IBM Plex Mono', Monaco, 'Courier New', monospace",
      editorFontSize: 12,
    });
  });

  it.each<[string, UnknownAction, Partial<Settings>]>([
    ['max redirects "7.9" keeps the integer part', setMaxRedirectsDefault('7.9'), { maxRedirectsDefault: 7 }],
    ['max redirects 0 is allowed', setMaxRedirectsDefault(0), { maxRedirectsDefault: 0 }],
    ['max redirects -1 falls back to 10', setMaxRedirectsDefault(-1), { maxRedirectsDefault: 10 }],
    ['max redirects "abc" falls back to 10', setMaxRedirectsDefault('abc'), { maxRedirectsDefault: 10 }],
    ['max redirects Infinity falls back to 10', setMaxRedirectsDefault(Infinity), { maxRedirectsDefault: 10 }],
    ['font size 0 falls back to 12', setEditorFontSize(0), { editorFontSize: 12 }],
    ['font size "14.6" keeps 14', setEditorFontSize('14.6'), { editorFontSize: 14 }],
    ['font size NaN falls back to 12', setEditorFontSize(NaN), { editorFontSize: 12 }],
    ['time-out 30000 is stored', setRequestTimeout(30000), { requestTimeout: 30000 }],
    ['time-out "2500" is stored as a number', setRequestTimeout('2500'), { requestTimeout: 2500 }],
    ['time-out NaN keeps the last value', setRequestTimeout(NaN), { requestTimeout: 5000 }],
    ['time-out "abc" keeps the last value', setRequestTimeout('abc'), { requestTimeout: 5000 }],
    ['time-out "" keeps the last value', setRequestTimeout(''), { requestTimeout: 5000 }],
    ['certificates that are no list become an empty list', setClientCertificates('x' as never), { clientCertificates: [] }],
    ['one sidebar section is set', setSidebarSection({ id: 'env', open: false }), { sidebarOpenSections: { history: true, env: false } }],
  ])('%s', (_name, action, expected) => {
    expect(settingsReducer({ ...DEFAULT_SETTINGS, maxRedirectsDefault: 3 }, action)).toMatchObject(expected);
  });

  it('setSidebarSection creates the map when a stored row has none', () => {
    const row = { ...DEFAULT_SETTINGS, sidebarOpenSections: undefined } as unknown as Settings;
    expect(settingsReducer(row, setSidebarSection({ id: 'history', open: false })).sidebarOpenSections).toEqual({ history: false });
  });
});
