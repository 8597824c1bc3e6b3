// The cookie jar in its serialised form. Every change replaces that form as a
// whole; a cookie the jar refuses is logged and changes nothing.
//
// The reducers only take the form a jar operation worked out: the cookie
// library (with its public-suffix list) is loaded on first use, so it never
// weighs on start-up. The operations are the thunks at the end of this file.
import { createSlice, type Dispatch, type PayloadAction } from '@reduxjs/toolkit';
import type { CookieIdentity, JarChange } from '../../requests/cookieJar';
import type { CookieJarState, SerializedCookieJar } from '../types';

export const initialCookieJarState: CookieJarState = { jarJSON: null };

/** Every jar operation's action carries its request and the jar form it produced. */
type Worked<P> = P & { jarJSON: SerializedCookieJar | null };

const take = (_state: CookieJarState, action: PayloadAction<{ jarJSON: SerializedCookieJar | null }>): CookieJarState => ({
  jarJSON: action.payload.jarJSON ?? null,
});

const cookieJarSlice = createSlice({
  name: 'cookieJar',
  initialState: initialCookieJarState,
  reducers: {
    replaceCookieJarState(_state, action: PayloadAction<{ jarJSON?: SerializedCookieJar | null } | undefined>) {
      return { jarJSON: action.payload?.jarJSON ?? null };
    },
    clearAll: (state, action: PayloadAction<Worked<object>>) => take(state, action),
    clearDomain: (state, action: PayloadAction<Worked<{ domain: string | null }>>) => take(state, action),
    removeCookie: (state, action: PayloadAction<Worked<CookieIdentity>>) => take(state, action),
    setCookie: (state, action: PayloadAction<Worked<{ cookie: string; url: string }>>) => take(state, action),
    setCookiesFromResponse: (state, action: PayloadAction<Worked<{ url: string; setCookieHeaders: string[] }>>) =>
      take(state, action),
    replaceCookie: (state, action: PayloadAction<Worked<{ old: CookieIdentity; cookie: string; url: string }>>) =>
      take(state, action),
  },
});

export const { replaceCookieJarState } = cookieJarSlice.actions;
/** The plain actions, each with its worked-out jar; dispatch the thunks below instead. */
export const cookieJarActions = cookieJarSlice.actions;
export const cookieJarReducer = cookieJarSlice.reducer;
export default cookieJarSlice;

/** What a jar thunk needs of the store. */
export type CookieJarThunk<R> = (dispatch: Dispatch, getState: () => { cookieJar: CookieJarState }) => R;

type CookieJarOps = typeof import('../../requests/cookieJarOps');
let opsLoad: Promise<CookieJarOps> | null = null;

/** The jar operations, fetched once; a failed fetch is tried again next time. */
export function loadCookieJarOps(): Promise<CookieJarOps> {
  if (!opsLoad) {
    opsLoad = import('../../requests/cookieJarOps').catch((error: unknown) => {
      opsLoad = null;
      throw error;
    });
  }
  return opsLoad;
}

// Each thunk reads the jar only once the library is there and stores its
// answer in the same turn, so operations queued during the load keep their
// order and none works on a form another one has replaced.
function later<A extends unknown[]>(
  pick: (ops: CookieJarOps) => (...args: A) => CookieJarThunk<JarChange>,
): (...args: A) => CookieJarThunk<Promise<JarChange>> {
  return (...args) => async (dispatch, getState) => pick(await loadCookieJarOps())(...args)(dispatch, getState);
}

export const clearAll = later((ops) => ops.clearAllNow);
/** A null or empty domain clears the cookies that have no domain (the manager's "Unknown" group). */
export const clearDomain = later((ops) => ops.clearDomainNow);
export const removeCookie = later((ops) => ops.removeCookieNow);
export const setCookie = later((ops) => ops.setCookieNow);
export const setCookiesFromResponse = later((ops) => ops.setCookiesFromResponseNow);
/** The cookie manager's edit: the new cookie is stored before the old one goes. */
export const replaceCookie = later((ops) => ops.replaceCookieNow);
