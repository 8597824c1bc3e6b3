// The cookie manager: the jar's cookies by domain, with adding, editing and
// deleting. Every change goes through the cookieJar slice's operations, run at
// once: this view comes with the cookie library anyway.
import './cookieManager.css';
import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import {
  cookieName,
  cookieToSetCookieText,
  listJarCookies,
  managerUrlForDomain,
  type CookieIdentity,
} from '../requests/cookieJar';
import { clearAllNow, clearDomainNow, removeCookieNow, replaceCookieNow, setCookieNow } from '../requests/cookieJarOps';
import { IconChevronDown, IconChevronRight, IconClose, IconPlus } from '../shell/icons';
import { ModalFrame } from '../shell/primitives';
import { useAppDispatch, useAppSelector } from '../store/hooks';
import type { SerializedCookie } from '../store/types';

export const UNKNOWN_DOMAIN = 'Unknown';
const COOKIE_PLACEHOLDER = 'name=value; Path=/; Expires=...';

interface Group {
  /** The domain as stored; null for cookies that have none. */
  domain: string | null;
  label: string;
  cookies: SerializedCookie[];
}

const groupKey = (domain: string | null) => (domain === null ? '\u0000unknown' : domain);

type Editor =
  | { mode: 'edit'; group: string; old: CookieIdentity; name: string; text: string }
  | { mode: 'add'; group: string; text: string };

const collator = new Intl.Collator(undefined);

function groupCookies(cookies: SerializedCookie[], added: string[]): Group[] {
  const groups = new Map<string, Group>();
  for (const cookie of cookies) {
    const domain = typeof cookie.domain === 'string' && cookie.domain !== '' ? cookie.domain : null;
    const key = groupKey(domain);
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { domain, label: domain ?? UNKNOWN_DOMAIN, cookies: [] }));
    group.cookies.push(cookie);
  }
  for (const domain of added) {
    if (!groups.has(groupKey(domain))) groups.set(groupKey(domain), { domain, label: domain, cookies: [] });
  }
  return [...groups.values()].sort((a, b) => collator.compare(a.label, b.label));
}

const countText = (n: number) => `(${n} ${n === 1 ? 'cookie' : 'cookies'})`;

const isSubmitKey = (event: KeyboardEvent) => event.key === 'Enter' && (event.ctrlKey || event.metaKey);

export interface CookieManagerModalProps {
  onClose: () => void;
}

export function CookieManagerModal({ onClose }: CookieManagerModalProps) {
  const dispatch = useAppDispatch();
  const jarJSON = useAppSelector((state) => state.cookieJar.jarJSON);
  const cookies = useMemo(() => listJarCookies(jarJSON), [jarJSON]);
  const [addedDomains, setAddedDomains] = useState<string[]>([]);
  const groups = useMemo(() => groupCookies(cookies, addedDomains), [cookies, addedDomains]);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set(groups.map((g) => groupKey(g.domain))));
  const [domainInput, setDomainInput] = useState('');
  const [editor, setEditor] = useState<Editor | null>(null);
  const [editorError, setEditorError] = useState<string | null>(null);

  // All groups open again whenever a group comes or goes.
  useEffect(() => {
    setExpanded(new Set(groups.map((g) => groupKey(g.domain))));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [groups.length]);

  const openEditor = (next: Editor | null) => {
    setEditor(next);
    setEditorError(null);
  };

  const addDomain = () => {
    const domain = domainInput.trim();
    if (!domain) return;
    if (!addedDomains.includes(domain)) setAddedDomains([...addedDomains, domain]);
    setExpanded((open) => new Set(open).add(groupKey(domain)));
    openEditor({ mode: 'add', group: groupKey(domain), text: '' });
    setDomainInput('');
  };

  const toggle = (group: Group) => {
    const key = groupKey(group.domain);
    const next = new Set(expanded);
    if (next.has(key)) {
      next.delete(key);
      if (editor?.group === key) openEditor(null);
    } else {
      next.add(key);
    }
    setExpanded(next);
  };

  const removeDomain = (group: Group) => {
    dispatch(clearDomainNow({ domain: group.domain }));
    setAddedDomains(addedDomains.filter((d) => d !== group.domain));
    if (editor?.group === groupKey(group.domain)) openEditor(null);
  };

  const deleteCookie = (group: Group, cookie: SerializedCookie) => {
    dispatch(removeCookieNow({ domain: group.domain, path: cookie.path || '/', name: cookieName(cookie) }));
    if (editor?.mode === 'edit' && editor.name === cookieName(cookie) && editor.group === groupKey(group.domain)) openEditor(null);
  };

  const save = (group: Group) => {
    if (!editor) return;
    const text = editor.text.trim();
    if (!text) return;
    const url = managerUrlForDomain(group.domain);
    // A text the jar refuses leaves the jar as it was and keeps the editor open with the reason.
    const change =
      editor.mode === 'edit'
        ? dispatch(replaceCookieNow({ old: editor.old, cookie: text, url }))
        : dispatch(setCookieNow({ cookie: text, url }));
    if (change.errors.length > 0) {
      setEditorError(change.errors[0]);
      return;
    }
    openEditor(null);
  };

  const editorKeys = (group: Group, singleLine: boolean) => (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      // Closes the editor only, not the dialog.
      event.preventDefault();
      openEditor(null);
    } else if (isSubmitKey(event) || (singleLine && event.key === 'Enter')) {
      event.preventDefault();
      save(group);
    }
  };

  const renderEditor = (group: Group) => {
    if (!editor || editor.group !== groupKey(group.domain)) return null;
    const singleLine = editor.mode === 'add' && group.cookies.length === 0;
    const title = editor.mode === 'edit' ? `Edit cookie: ${editor.name}` : 'Add New Cookie';
    const field = {
      className: 'tv-input tv-cookie-text',
      'aria-label': title,
      placeholder: COOKIE_PLACEHOLDER,
      value: editor.text,
      autoFocus: true,
      spellCheck: false,
      onKeyDown: editorKeys(group, singleLine),
    };
    return (
      <div className="tv-cookie-editor">
        {!singleLine && <div className="tv-cookie-editor-title">{title}</div>}
        {singleLine ? (
          <input {...field} onChange={(e) => openEditor({ ...editor, text: e.target.value })} />
        ) : (
          <textarea {...field} rows={3} onChange={(e) => openEditor({ ...editor, text: e.target.value })} />
        )}
        {editorError && (
          <div className="tv-cookie-error" role="alert">
            {editorError}
          </div>
        )}
        <div className="tv-cookie-editor-actions">
          <button type="button" className="tv-button" onClick={() => openEditor(null)}>
            Cancel
          </button>
          <button type="button" className="tv-button tv-button-primary" onClick={() => save(group)}>
            {editor.mode === 'edit' ? 'Save' : 'Add'}
          </button>
        </div>
      </div>
    );
  };

  return (
    <ModalFrame onClose={onClose} ariaLabel="Cookie Manager" className="tv-cookie-manager">
      <div className="tv-dialog-head">
        <span className="tv-dialog-title">Manage Cookies</span>
        <button type="button" className="tv-icon-button" aria-label="Close cookie manager" onClick={onClose}>
          <IconClose size={14} />
        </button>
      </div>

      <div className="tv-cookie-domain-row">
        <input
          className="tv-input"
          aria-label="Domain"
          placeholder="Type a domain name, e.g. example.com"
          value={domainInput}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => setDomainInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              addDomain();
            }
          }}
        />
        <button type="button" className="tv-button" onClick={addDomain}>
          Add Domain
        </button>
      </div>

      <div className="tv-cookie-groups">
        {groups.length === 0 && <div className="tv-cookie-empty">No cookies stored. Add a domain to get started.</div>}
        {groups.map((group) => {
          const key = groupKey(group.domain);
          const open = expanded.has(key);
          const editing = editor?.group === key;
          return (
            <section key={key} className="tv-cookie-group" aria-label={group.label}>
              <div className="tv-cookie-group-head">
                <button
                  type="button"
                  className="tv-icon-button"
                  aria-label={open ? `Collapse ${group.label}` : `Expand ${group.label}`}
                  aria-expanded={open}
                  onClick={() => toggle(group)}
                >
                  {open ? <IconChevronDown size={12} /> : <IconChevronRight size={12} />}
                </button>
                <span className="tv-cookie-domain">{group.label}</span>
                <span className="tv-cookie-count">{countText(group.cookies.length)}</span>
                <span className="tv-dialog-actions-fill" />
                <button type="button" className="tv-icon-button" aria-label="Remove domain" title="Remove domain" onClick={() => removeDomain(group)}>
                  <IconClose size={12} />
                </button>
              </div>
              {open && (
                <div className="tv-cookie-list">
                  {group.cookies.map((cookie, i) => {
                    const name = cookieName(cookie) || 'unnamed';
                    return (
                      <div key={`${name}|${cookie.path ?? ''}|${i}`} className="tv-cookie-row">
                        <button
                          type="button"
                          className="tv-cookie-name"
                          onClick={() =>
                            openEditor({
                              mode: 'edit',
                              group: key,
                              name,
                              old: { domain: group.domain, path: cookie.path || '/', name: cookieName(cookie) },
                              text: cookieToSetCookieText(cookie),
                            })
                          }
                        >
                          {name}
                        </button>
                        <button
                          type="button"
                          className="tv-icon-button"
                          aria-label="Delete cookie"
                          title="Delete cookie"
                          onClick={() => deleteCookie(group, cookie)}
                        >
                          <IconClose size={12} />
                        </button>
                      </div>
                    );
                  })}
                  {renderEditor(group)}
                  {!editing && (
                    <button type="button" className="tv-button tv-cookie-add" onClick={() => openEditor({ mode: 'add', group: key, text: '' })}>
                      <IconPlus size={12} /> Add Cookie
                    </button>
                  )}
                </div>
              )}
            </section>
          );
        })}
      </div>

      <div className="tv-dialog-actions">
        <button type="button" className="tv-button" disabled={cookies.length === 0} onClick={() => dispatch(clearAllNow())}>
          Clear all cookies
        </button>
      </div>
    </ModalFrame>
  );
}

export default CookieManagerModal;
