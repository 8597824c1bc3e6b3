import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { IconCheck, IconClose } from '../shell/icons';
import { IconBold, IconCodeBlock, IconDescription, IconInlineCode, IconItalic, IconLink, IconPencil, IconPreview } from './docsIcons';
import { insertCodeBlock, insertIndent, wrapSelection } from './markdownEditing';
import { MarkdownView } from './MarkdownView';
import './docs.css';

export const DEFAULT_DESCRIPTION_PLACEHOLDER = 'Add a description… (supports **markdown**)';
const MIN_HEIGHT = 96;

export interface MarkdownDescriptionEditorProps {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  className?: string;
}

export function MarkdownToolbarButton({
  icon,
  label,
  active = false,
  onClick,
}: {
  icon: ReactNode;
  label: string;
  active?: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={'tv-md-tool' + (active ? ' tv-md-tool-active' : '')}
      title={label}
      aria-label={label}
      aria-pressed={active || undefined}
      // Mouse-down, not click: the text area keeps its focus and selection.
      onMouseDown={(event) => {
        event.preventDefault();
        onClick();
      }}
    >
      {icon}
    </button>
  );
}

export function MarkdownDescriptionEditor({
  value,
  onChange,
  placeholder = DEFAULT_DESCRIPTION_PLACEHOLDER,
  className,
}: MarkdownDescriptionEditorProps) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(value);
  const [preview, setPreview] = useState(false);
  const [ready, setReady] = useState(false);
  const areaRef = useRef<HTMLTextAreaElement>(null);

  // While not editing the text follows the store (a reload, another window's save).
  useEffect(() => {
    if (!editing) setDraft(value);
  }, [value, editing]);

  useEffect(() => {
    if (!editing) return;
    const frame = requestAnimationFrame(() => {
      setReady(true);
      const area = areaRef.current;
      if (area) {
        area.focus();
        area.setSelectionRange(area.value.length, area.value.length);
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [editing]);

  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area || preview) return;
    area.style.height = 'auto';
    area.style.height = `${Math.max(MIN_HEIGHT, area.scrollHeight)}px`;
  }, [draft, editing, preview, ready]);

  const leave = () => {
    setEditing(false);
    setPreview(false);
    setReady(false);
  };
  const save = () => {
    onChange(draft);
    leave();
  };
  const discard = () => {
    setDraft(value);
    leave();
  };
  const edit = (apply: (area: HTMLTextAreaElement) => string) => {
    const area = areaRef.current;
    if (!area || preview) return;
    setDraft(apply(area));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      discard();
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      event.stopPropagation();
      save();
    } else if (event.key === 'Tab' && !event.shiftKey && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      edit(insertIndent);
    }
  };

  const classes = 'tv-md-editor' + (className ? ' ' + className : '');
  if (!editing) {
    return (
      <div
        className={classes + ' tv-md-idle'}
        data-testid="markdown-editor"
        onMouseDown={(event) => {
          // A link inside the rendered text opens; it does not start editing.
          if ((event.target as Element).closest('a')) return;
          setEditing(true);
        }}
      >
        {value.trim() === '' ? (
          <div className="tv-md-empty">
            <IconDescription size={16} />
            <MarkdownView text={placeholder} className="tv-md-placeholder" />
          </div>
        ) : (
          <MarkdownView text={value} />
        )}
        <span className="tv-md-hint" title="Click to edit" aria-hidden="true">
          <IconPencil size={14} />
        </span>
      </div>
    );
  }
  return (
    <div className={classes + ' tv-md-editing'} data-testid="markdown-editor">
      <div className="tv-md-toolbar" role="toolbar">
        <MarkdownToolbarButton icon={<IconBold size={14} />} label="Bold (Ctrl+B)" onClick={() => edit((a) => wrapSelection(a, '**', '**', 'bold text'))} />
        <MarkdownToolbarButton icon={<IconItalic size={14} />} label="Italic (Ctrl+I)" onClick={() => edit((a) => wrapSelection(a, '_', '_', 'italic text'))} />
        <MarkdownToolbarButton icon={<IconInlineCode size={14} />} label="Inline code" onClick={() => edit((a) => wrapSelection(a, '`', '`', 'code'))} />
        <MarkdownToolbarButton icon={<IconCodeBlock size={14} />} label="Code block" onClick={() => edit(insertCodeBlock)} />
        <MarkdownToolbarButton icon={<IconLink size={14} />} label="Link" onClick={() => edit((a) => wrapSelection(a, '[', '](url)', 'link text'))} />
        <MarkdownToolbarButton
          icon={<IconPreview size={14} />}
          label={preview ? 'Back to editor' : 'Preview'}
          active={preview}
          onClick={() => setPreview((on) => !on)}
        />
        <span className="tv-md-toolbar-gap" />
        <button type="button" className="tv-md-action" title="Discard (Esc)" aria-label="Discard" onMouseDown={(e) => e.preventDefault()} onClick={discard}>
          <IconClose size={14} />
        </button>
        <button type="button" className="tv-md-action tv-md-save" title="Save (Ctrl+↵)" onMouseDown={(e) => e.preventDefault()} onClick={save}>
          <IconCheck size={14} /> Save
        </button>
      </div>
      {preview ? (
        <div className="tv-md-preview">
          {draft.trim() === '' ? <div className="tv-md-nothing">Nothing to preview.</div> : <MarkdownView text={draft} />}
        </div>
      ) : (
        <textarea
          ref={areaRef}
          className="tv-md-text"
          value={draft}
          placeholder={placeholder}
          aria-label="Description"
          spellCheck
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
        />
      )}
      <div className="tv-md-footer">
        {draft !== '' && <span>{draft.length} chars</span>}
        <span>Ctrl+↵ save · Esc discard</span>
      </div>
    </div>
  );
}
