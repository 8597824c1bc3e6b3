// The jar operations of the cookieJar slice, run at once on the store's
// current jar. The slice's own thunks reach them through a lazy import; code
// that already holds the cookie library (the cookie manager) dispatches them
// directly and gets the answer in the same turn.
import { cookieJarActions, type CookieJarThunk } from '../store/slices/cookieJarSlice';
import {
  clearDomainInJar,
  emptyCookieJarJSON,
  removeCookieInJar,
  replaceCookieInJar,
  setCookiesInJar,
  type CookieIdentity,
  type JarChange,
} from './cookieJar';

const jarOf = (getState: () => { cookieJar: { jarJSON: JarChange['jarJSON'] } }) => getState().cookieJar?.jarJSON ?? null;

export const clearAllNow = (): CookieJarThunk<JarChange> => (dispatch) => {
  const jarJSON = emptyCookieJarJSON();
  dispatch(cookieJarActions.clearAll({ jarJSON }));
  return { jarJSON, errors: [] };
};

export const clearDomainNow =
  (payload: { domain: string | null }): CookieJarThunk<JarChange> =>
  (dispatch, getState) => {
    const jarJSON = clearDomainInJar(jarOf(getState), payload?.domain);
    dispatch(cookieJarActions.clearDomain({ ...payload, jarJSON }));
    return { jarJSON, errors: [] };
  };

export const removeCookieNow =
  (payload: CookieIdentity): CookieJarThunk<JarChange> =>
  (dispatch, getState) => {
    const jarJSON = removeCookieInJar(jarOf(getState), payload);
    dispatch(cookieJarActions.removeCookie({ ...payload, jarJSON }));
    return { jarJSON, errors: [] };
  };

export const setCookieNow =
  (payload: { cookie: string; url: string }): CookieJarThunk<JarChange> =>
  (dispatch, getState) => {
    const { cookie, url } = payload;
    const change = setCookiesInJar(jarOf(getState), [cookie], url);
    for (const error of change.errors) console.warn(`Failed to set cookie for ${url}: ${error}`);
    dispatch(cookieJarActions.setCookie({ ...payload, jarJSON: change.jarJSON }));
    return change;
  };

export const setCookiesFromResponseNow =
  (payload: { url: string; setCookieHeaders: string[] }): CookieJarThunk<JarChange> =>
  (dispatch, getState) => {
    const { url, setCookieHeaders } = payload;
    const change = setCookiesInJar(jarOf(getState), setCookieHeaders ?? [], url);
    for (const error of change.errors) console.warn(`Failed to set cookie from response for ${url}: ${error}`);
    dispatch(cookieJarActions.setCookiesFromResponse({ ...payload, jarJSON: change.jarJSON }));
    return change;
  };

export const replaceCookieNow =
  (payload: { old: CookieIdentity; cookie: string; url: string }): CookieJarThunk<JarChange> =>
  (dispatch, getState) => {
    const { old, cookie, url } = payload;
    const change = replaceCookieInJar(jarOf(getState), old, cookie, url);
    for (const error of change.errors) console.warn(`Failed to set cookie for ${url}: ${error}`);
    dispatch(cookieJarActions.replaceCookie({ ...payload, jarJSON: change.jarJSON }));
    return change;
  };
