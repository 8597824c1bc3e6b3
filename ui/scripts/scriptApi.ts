// The one API object a script sees, passed as both `vk` and `pm`.
import type { ExecutionDirective, TestCaseResult } from '../store/types';
import { copyToBareMap, defineEntry, getEntry, type BareMap } from './maps';
import type { ScriptContext } from './types';

/** What a script run records besides the maps. */
export interface ScriptRecorder {
  directive?: ExecutionDirective;
  tests: TestCaseResult[];
  /** Test functions that answered a promise; each settles into its slot of `tests`. */
  pending: Promise<void>[];
}

export interface ScriptMaps {
  environment: BareMap;
  collectionVariables: BareMap;
  iterationData: BareMap;
}

interface MapAccessor {
  get(name: string): unknown;
  set(name: string, value: unknown): void;
}

export interface PreRequestScriptApi {
  environment: MapAccessor;
  collectionVariables: MapAccessor;
  iterationData: { get(name: string): unknown; toObject(): Record<string, unknown> };
  variables: { replaceIn(text: string): string };
  execution: { setNextRequest(name: string): void; skipRequest(): void; abort(): void };
}

export function newRecorder(): ScriptRecorder {
  return { tests: [], pending: [] };
}

/** The maps a worker works on: prototype-less copies of the message's. */
export function scriptMapsOf(context: ScriptContext): ScriptMaps {
  return {
    environment: copyToBareMap(context.environment),
    collectionVariables: copyToBareMap(context.collectionVariables),
    iterationData: copyToBareMap(context.iterationData),
  };
}

/** The message of what a script threw; a value without one, as text. */
export function thrownMessage(thrown: unknown): string {
  if (thrown && typeof thrown === 'object') {
    try {
      const message = (thrown as { message?: unknown }).message;
      if (typeof message === 'string' && message !== '') return message;
    } catch {
      // a throwing getter: fall through to the text of the value
    }
  }
  try {
    return String(thrown);
  } catch {
    return 'Unknown error';
  }
}

function mapAccessor(map: BareMap): MapAccessor {
  return {
    get: (name) => getEntry(map, name),
    set: (name, value) => defineEntry(map, String(name), value),
  };
}

export function commonMembers(maps: ScriptMaps, recorder: ScriptRecorder): Omit<PreRequestScriptApi, 'variables'> {
  return {
    environment: mapAccessor(maps.environment),
    collectionVariables: mapAccessor(maps.collectionVariables),
    iterationData: {
      get: (name) => getEntry(maps.iterationData, name),
      toObject: () => ({ ...maps.iterationData }),
    },
    execution: {
      setNextRequest: (name) => {
        recorder.directive = { type: 'setNextRequest', nextRequestName: String(name) };
      },
      skipRequest: () => {
        recorder.directive = { type: 'skipRequest' };
      },
      abort: () => {
        recorder.directive = { type: 'abort' };
      },
    },
  };
}
