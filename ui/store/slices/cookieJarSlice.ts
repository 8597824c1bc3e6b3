// The cookie jar in its serialised form. Every change replaces that form as a
// whole; a cookie the jar refuses is logged and changes nothing.
import { createSlice, current, type PayloadAction } from '@reduxjs/toolkit';
import {
  clearDomainInJar,
  emptyCookieJarJSON,
  removeCookieInJar,
  replaceCookieInJar,
  setCookiesInJar,
  type CookieIdentity,
} from '../../requests/cookieJar';
import type { CookieJarState, SerializedCookieJar } from '../types';

export const initialCookieJarState: CookieJarState = { jarJSON: null };

const cookieJarSlice = createSlice({
  name: 'cookieJar',
  initialState: initialCookieJarState,
  reducers: {
    replaceCookieJarState(_state, action: PayloadAction<{ jarJSON?: SerializedCookieJar | null } | undefined>) {
      return { jarJSON: action.payload?.jarJSON ?? null };
    },
    clearAll() {
      return { jarJSON: emptyCookieJarJSON() };
    },
    /** A null or empty domain clears the cookies that have no domain (the manager's "Unknown" group). */
    clearDomain(state, action: PayloadAction<{ domain: string | null }>) {
      return { jarJSON: clearDomainInJar(current(state).jarJSON, action.payload?.domain) };
    },
    removeCookie(state, action: PayloadAction<CookieIdentity>) {
      return { jarJSON: removeCookieInJar(current(state).jarJSON, action.payload) };
    },
    setCookie(state, action: PayloadAction<{ cookie: string; url: string }>) {
      const { cookie, url } = action.payload;
      const change = setCookiesInJar(current(state).jarJSON, [cookie], url);
      for (const error of change.errors) console.warn(`Failed to set cookie for ${url}: ${error}`);
      return { jarJSON: change.jarJSON };
    },
    setCookiesFromResponse(state, action: PayloadAction<{ url: string; setCookieHeaders: string[] }>) {
      const { url, setCookieHeaders } = action.payload;
      const change = setCookiesInJar(current(state).jarJSON, setCookieHeaders ?? [], url);
      for (const error of change.errors) console.warn(`Failed to set cookie from response for ${url}: ${error}`);
      return { jarJSON: change.jarJSON };
    },
    /** The cookie manager's edit: the new cookie is stored before the old one goes. */
    replaceCookie(state, action: PayloadAction<{ old: CookieIdentity; cookie: string; url: string }>) {
      const { old, cookie, url } = action.payload;
      const change = replaceCookieInJar(current(state).jarJSON, old, cookie, url);
      for (const error of change.errors) console.warn(`Failed to set cookie for ${url}: ${error}`);
      return { jarJSON: change.jarJSON };
    },
  },
});

export const {
  replaceCookieJarState,
  clearAll,
  clearDomain,
  removeCookie,
  setCookie,
  setCookiesFromResponse,
  replaceCookie,
} = cookieJarSlice.actions;
export const cookieJarActions = cookieJarSlice.actions;
export const cookieJarReducer = cookieJarSlice.reducer;
export default cookieJarSlice;
