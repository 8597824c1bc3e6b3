import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { toast } from 'sonner';
import { desktopAPI } from '../bridge/desktopAPI';
import { CodeEditor, type CodeEditorHandle } from '../editor/CodeEditor';
import { useAppDispatch } from '../store/hooks';
import {
  setResponseActiveTab,
  setResponseFilterQuery,
  setResponseFilterVisible,
  setResponsePdfMode,
  setResponseShowSearch,
  setResponseWrapLines,
} from '../store/slices/responseViewStateSlice';
import type { ResponseHeaders, ResponseRecord, ResponseView, Tab } from '../store/types';
import { IconCopy, IconFilter, IconSearch } from '../shell/icons';
import { matchesShortcut } from '../shell/shortcuts';
import {
  bodyToText,
  detectLanguage,
  firstNonBlank,
  formatResponseBody,
  getContentType,
  isBase64Body,
  isTruncatedBody,
} from './bodyFormat';
import { FindBar } from './FindBar';
import { formatBytes } from './format';
import {
  formatInWorkerAsPieces,
  offerBodyBytes,
  piecesText,
  queryJsonPathInWorker,
  shouldUseFormatterWorker,
  streamBodyToFormatter,
  suggestInWorker,
  type ShownText,
  type TextPieces,
} from './formatterClient';
import { IconFormat, IconSave, IconSpinner, IconWrap } from './icons';
import { HugeTextView, HUGE_TEXT_MIN_CHARS } from './HugeTextView';
import { JsonPathFilterBar } from './JsonPathFilterBar';
import { createLoadState, LOAD_FULL_LABEL, LoadBanner, LoadFullButton } from './LoadBanner';
import { LARGE_TEXT_MIN_CHARS, LargeTextEditor } from './LargeTextEditor';
import { drawnFigures, loadFullBase64, loadFullBodyThrough, loadFullBodyWithBytes, sliceChannelReader, SliceError, type FullBody, type SliceReader } from './loadFullBody';
import { ByteView, dataUrl, MediaBodyView, PdfPreview } from './MediaViews';
import { firstNonBlankOf, isStoredText, isTextPieces, isUtf8Pieces, type StoredText } from './textPieces';
import { GraphQLErrorsBanner } from './panels/GraphQLErrorsBanner';
import { detectMediaKind, saveResponse } from './responseUtils';

export { LOAD_FULL_LABEL } from './LoadBanner';
/** Above this, a body waiting for the worker is not shown raw. */
export const RAW_WHILE_FORMATTING_MAX_CHARS = 1 << 20;

/** A number that changes whenever the text does, to key one editor per text. */
function useTextKey(text: ShownText): number {
  const last = useRef({ text, key: 0 });
  if (last.current.text !== text) last.current = { text, key: last.current.key + 1 };
  return last.current.key;
}

/** The content type the body view goes by: the text header, else the first item of a list one. */
export function viewerContentType(headers: ResponseHeaders | null | undefined): string {
  const text = getContentType(headers);
  if (text !== undefined) return text;
  for (const [name, value] of Object.entries(headers ?? {})) {
    if (name.toLowerCase() === 'content-type' && Array.isArray(value) && typeof value[0] === 'string') return value[0].toLowerCase();
  }
  return '';
}

export function previewNote(fullSize: number): string {
  return `// ... [Preview only — ${formatBytes(fullSize)} total. Click "${LOAD_FULL_LABEL}" to view everything.]`;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

const readSlice: SliceReader = (request) => desktopAPI().artifactReadSlice(request);

/** Only JSON text can have paths to suggest; anything else would go to the worker for an empty list. */
function mayHavePaths(source: unknown): boolean {
  if (typeof source === 'string' || isTextPieces(source) || isStoredText(source)) {
    const first = firstNonBlankOf(source);
    return first === '{' || first === '[';
  }
  return typeof source === 'object' && source !== null && !isBase64Body(source);
}

function isGraphQLRequest(tab: Tab): boolean {
  return tab.request?.requestType === 'graphql' || (tab.request?.body as { type?: string } | undefined)?.type === 'graphql';
}

export interface ResponseBodyViewProps {
  tab: Tab;
  response: ResponseRecord;
  view: ResponseView;
  /** The viewer is the one on screen with its body tab open: window keys are its own. */
  active: boolean;
  /** A body in the artifact store that is read at once rather than on the user's click. */
  stored?: StoredBodyOptions;
}

/**
 * The body unformatted, as shown when the worker could not format it; a
 * body the page does not hold is read again.
 */
async function unformattedText(headers: ResponseHeaders, source: unknown): Promise<ShownText> {
  if (!isStoredText(source)) return isTextPieces(source) ? source : (formatResponseBody(headers, source) ?? '');
  const buffers = await source.readBytes();
  return { bytes: buffers.map((buffer) => new Uint8Array(buffer)), length: source.length };
}

/**
 * A stored body once read: text (a long one in pieces, a huge JSON one left
 * to the formatter worker as a StoredText) or the bytes as base64.
 */
export type LoadedBody = { text: string | TextPieces | StoredText } | { base64: string };

export interface StoredBodyOptions {
  /** The stored bytes are binary: read them as base64 and show them as bytes. */
  binary?: boolean;
  /** Read before (kept by the caller): shown without reading again. */
  loaded?: LoadedBody | null;
  onLoaded?: (body: LoadedBody) => void;
}

/**
 * The body tab. Mounted once per response (the viewer gives it a new key when
 * the payload changes), so all local state belongs to one response.
 */
export function ResponseBodyView({ tab, response, view, active, stored }: ResponseBodyViewProps) {
  const dispatch = useAppDispatch();
  const tabId = tab.id;
  const headers = response.headers ?? {};
  const body = response.body;
  const truncated = isTruncatedBody(body) ? body : null;
  const contentType = viewerContentType(headers);
  const mediaKind = detectMediaKind(contentType);
  const binary = !mediaKind && (isBase64Body(body) || (!!truncated && stored?.binary === true));
  const preloaded = stored?.loaded ?? null;

  const [manual, setManual] = useState<ShownText | null>(null);
  const [filterResult, setFilterResult] = useState<string | null>(null);
  // A long loaded body stays in the pieces it was decoded in; the worker gets its bytes.
  const [fullText, setFullText] = useState<string | TextPieces | StoredText | null>(preloaded && 'text' in preloaded ? preloaded.text : null);
  const [fullBase64, setFullBase64] = useState<string | null>(preloaded && 'base64' in preloaded ? preloaded.base64 : null);
  const [load] = useState(createLoadState);
  const [readFailed, setReadFailed] = useState(false);
  const [workerText, setWorkerText] = useState<{ source: unknown; text: ShownText } | null>(null);
  const [formatting, setFormatting] = useState(0);
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const cancelLoad = useRef(false);
  const mounted = useRef(true);
  const editorRef = useRef<CodeEditorHandle>(null);
  const queryGeneration = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      cancelLoad.current = true;
    };
  }, []);

  const source: unknown = fullText ?? (truncated ? (truncated.preview ?? '') : body);
  const workerInUse = manual === null && shouldUseFormatterWorker(headers, source);

  // Large and parsed bodies are formatted in the worker; a late answer for an older source is dropped.
  // Headers are fixed for one mounted response; a manual format stops automatic formatting.
  const manualSet = manual !== null;
  useEffect(() => {
    if (manualSet || !shouldUseFormatterWorker(headers, source)) return undefined;
    let live = true;
    setFormatting((n) => n + 1);
    formatInWorkerAsPieces(headers, source)
      .then(
        (text) => live && setWorkerText({ source, text: text.length > 0 ? text : bodyToText(source) }),
        () => unformattedText(headers, source).then((text) => live && setWorkerText({ source, text }), () => undefined),
      )
      .finally(() => mounted.current && setFormatting((n) => n - 1));
    return () => {
      live = false;
    };
  }, [source, manualSet]);

  useEffect(() => {
    if (!mayHavePaths(source)) {
      setSuggestions([]);
      return undefined;
    }
    let live = true;
    suggestInWorker(source).then(
      (list) => live && setSuggestions(Array.isArray(list) ? list : []),
      () => live && setSuggestions([]),
    );
    return () => {
      live = false;
    };
  }, [source]);

  const bodyText = useMemo((): ShownText => {
    if (manual !== null) return manual;
    // Until the worker answers, the raw text: formatting a large body here would freeze the page.
    // A very large one shows nothing meanwhile (one line of many megabytes is no use to read).
    if (workerInUse) {
      if (workerText && workerText.source === source) return workerText.text;
      if (isStoredText(source)) return '';
      if (isTextPieces(source)) return source.length >= RAW_WHILE_FORMATTING_MAX_CHARS ? '' : piecesText(source);
      return typeof source === 'string' && source.length >= RAW_WHILE_FORMATTING_MAX_CHARS ? '' : bodyToText(source);
    }
    // Pieces the worker does not take are no JSON, XML or HTML: shown as they are.
    if (isTextPieces(fullText)) return fullText;
    if (isStoredText(fullText)) return '';
    if (fullText !== null) return formatResponseBody(headers, fullText) ?? fullText;
    if (truncated) return `${truncated.preview ?? ''}\n\n${previewNote(truncated.fullSize)}`;
    return formatResponseBody(headers, body) ?? '';
  }, [manual, workerInUse, workerText, source, fullText, truncated, headers, body]);

  // A body left to the worker is only ever drawn by the light view, which has no colours: the code editor,
  // empty meanwhile, keeps plain text rather than take on a language at the end of the load (20-30 ms).
  const language =
    filterResult !== null
      ? 'json'
      : truncated && (fullText === null || isStoredText(fullText))
        ? 'text'
        : detectLanguage(contentType, isTextPieces(source) || isStoredText(source) ? undefined : source);
  const editorValue = filterResult ?? bodyText;
  const editorKey = useTextKey(editorValue);
  // The key of the large text the editor holds in full, once it does.
  const [shownKey, setShownKey] = useState<number | null>(null);
  const onLargeProgress = useCallback((share: number) => {
    if (share >= 1) setShownKey(editorKey);
  }, [editorKey]);

  // --------------------------------------------------------------- actions

  const runFormat = useCallback(async () => {
    const target: unknown = fullText ?? (truncated ? (truncated.preview ?? '') : body);
    if (!shouldUseFormatterWorker(headers, target)) {
      setManual(isTextPieces(target) ? target : (formatResponseBody(headers, target) ?? ''));
      return;
    }
    setFormatting((n) => n + 1);
    try {
      const text = await formatInWorkerAsPieces(headers, target);
      if (mounted.current) setManual(text.length > 0 ? text : isTextPieces(target) ? target : bodyToText(target));
    } catch {
      const text = await unformattedText(headers, target).catch(() => '');
      if (mounted.current) setManual(text);
    } finally {
      if (mounted.current) setFormatting((n) => n - 1);
    }
  }, [fullText, truncated, body, headers]);

  const toggleFind = useCallback(() => {
    if (view.showSearch) dispatch(setResponseShowSearch({ tabId, value: false }));
    else {
      dispatch(setResponseActiveTab({ tabId, value: 'body' }));
      dispatch(setResponseShowSearch({ tabId, value: true }));
      dispatch(setResponseFilterVisible({ tabId, value: false }));
    }
  }, [dispatch, tabId, view.showSearch]);

  const toggleFilter = () => {
    if (view.filterVisible) dispatch(setResponseFilterVisible({ tabId, value: false }));
    else {
      dispatch(setResponseFilterVisible({ tabId, value: true }));
      dispatch(setResponseShowSearch({ tabId, value: false }));
    }
  };

  useEffect(() => {
    if (!active) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (!matchesShortcut(event, 'toggleFind')) return;
      event.preventDefault();
      toggleFind();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active, toggleFind]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(piecesText(bodyText));
      toast.success('Response copied to clipboard');
    } catch {
      toast.error('Failed to copy response');
    }
  };

  // Save writes the body as received: the whole stored artifact, or the bytes of a base64 body.
  const save = async () => {
    try {
      let answer;
      if (truncated) answer = await saveResponse({ artifactId: truncated.artifactId, headers, body });
      else if (isBase64Body(body)) {
        answer = await saveResponse({ content: body.data, headers, body, isBase64: true });
      } else {
        answer = await saveResponse({ content: piecesText(bodyText), headers, body, isBase64: false });
      }
      if (answer.success) toast.success(`Response saved to ${answer.filePath}`);
      else if (answer.error) toast.error(`Failed to save: ${answer.error}`);
      else toast('Save canceled');
    } catch {
      toast.error('Failed to save response');
    }
  };

  const loadFull = async () => {
    if (!truncated || load.get() !== null) return;
    cancelLoad.current = false;
    load.set(0);
    // Once the body is shown the banner goes with the figure in it; cleared before, the button
    // would come back for a moment, drawn on its own ahead of the view.
    let shown = false;
    const options = {
      read: sliceChannelReader(truncated.fullSize) ?? readSlice,
      artifactId: truncated.artifactId,
      fullSize: truncated.fullSize,
      // Committed at once: left to React's own timing, the figure was drawn after the slice's decoding, in one stretch with it.
      onProgress: drawnFigures((percent) => mounted.current && flushSync(() => load.set(percent))),
      isCancelled: () => cancelLoad.current,
    };
    try {
      if (mediaKind || binary) {
        const data = await loadFullBase64(options);
        if (data !== null && mounted.current) {
          setFullBase64(data);
          shown = true;
          stored?.onLoaded?.({ base64: data });
        }
      } else {
        // The worker gets the slices as they are read: it decodes them, hands
        // back their text and formats them meanwhile. A huge JSON body it
        // keeps to itself: the page would hold its text for nothing but a
        // fallback (see StoredText).
        const first = firstNonBlank(truncated.preview ?? '');
        const leftToWorker = truncated.fullSize >= HUGE_TEXT_MIN_CHARS && (contentType.includes('json') || first === '{' || first === '[');
        const stream = streamBodyToFormatter(truncated.fullSize, !leftToWorker);
        let loaded: FullBody | null | undefined;
        try {
          if (stream) {
            loaded = await loadFullBodyThrough(options, stream, leftToWorker ? { first } : undefined).catch((error: unknown) => {
              if (error instanceof SliceError) throw error;
              return undefined;
            });
          }
          // Without a worker, or after one that lost the slices fed to it, the page reads and decodes them itself.
          if (loaded === undefined) loaded = cancelLoad.current ? null : await loadFullBodyWithBytes(options);
        } finally {
          stream?.finish(loaded?.lossless && mounted.current ? loaded.text : undefined);
        }
        if (loaded !== null && mounted.current) {
          // Read here, the worker gets the bytes as read rather than the text encoded once more.
          if (loaded.lossless && loaded.buffers.length > 0) offerBodyBytes(loaded.text, loaded.buffers);
          setFullText(loaded.text);
          shown = true;
          stored?.onLoaded?.({ text: loaded.text });
        }
      }
    } catch (error) {
      if (mounted.current) setReadFailed(true);
      if (mounted.current) toast.error(`${stored ? 'Failed to read artifact' : 'Failed to load response'}: ${messageOf(error)}`);
    } finally {
      if (!shown) load.set(null);
    }
  };

  const applyFilter = (text?: string) => {
    const generation = ++queryGeneration.current;
    const query = (text ?? view.filterQuery) || '$';
    queryJsonPathInWorker(source, query).then(
      (result) => mounted.current && generation === queryGeneration.current && setFilterResult(String(result)),
      () => mounted.current && generation === queryGeneration.current && setFilterResult(''),
    );
  };

  const clearFilter = () => {
    queryGeneration.current++;
    dispatch(setResponseFilterQuery({ tabId, value: '' }));
    setFilterResult(null);
    dispatch(setResponseFilterVisible({ tabId, value: false }));
  };

  const closeFind = useCallback(() => dispatch(setResponseShowSearch({ tabId, value: false })), [dispatch, tabId]);
  const closeFilter = useCallback(() => dispatch(setResponseFilterVisible({ tabId, value: false })), [dispatch, tabId]);

  // ---------------------------------------------------------------- drawing

  // A stored body is read once, as soon as it is shown.
  const autoLoad = !!stored && !!truncated && fullText === null && fullBase64 === null;
  useEffect(() => {
    if (!autoLoad) return undefined;
    // A task later, so a mount that is undone at once (strict mode) starts no read.
    const timer = setTimeout(() => void loadFull(), 0);
    return () => clearTimeout(timer);
    // Started once per mount; loadFull changes with every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [autoLoad]);

  const banner = truncated && fullText === null && fullBase64 === null && stored ? (
    <LoadBanner load={load} testId="stored-body-loading" slim>
      {readFailed ? (
        'The stored body could not be read.'
      ) : (
        <span className="tv-resp-large-banner-text">
          <IconSpinner size={12} className="tv-resp-spin" /> Loading response body...
        </span>
      )}
    </LoadBanner>
  ) : truncated && fullText === null && fullBase64 === null && (
    <LoadBanner load={load} testId="large-body-banner">
      <span className="tv-resp-large-banner-text" data-testid="large-body-banner-text">
        Response is {formatBytes(truncated.fullSize)} — showing first {formatBytes((truncated.preview ?? '').length)} preview only.
      </span>
      <LoadFullButton load={load} onClick={() => void loadFull()} />
    </LoadBanner>
  );

  // No bytes at all (a bare 404, a 204): an editor or byte view over nothing would show a lone line number.
  if (!truncated && (body == null || body === '' || (isBase64Body(body) && !body.data))) {
    return (
      <div className="tv-resp-body" data-testid="response-body" data-body-kind="empty">
        <div className="tv-resp-state" data-testid="response-body-empty">
          <div className="tv-resp-state-title">No response body</div>
          <div className="tv-resp-state-detail">The server sent an empty body.</div>
        </div>
      </div>
    );
  }

  if (mediaKind || binary) {
    const base64Data = fullBase64 ?? (isBase64Body(body) && typeof body.data === 'string' ? body.data : '');
    const type = contentType || (mediaKind === 'pdf' ? 'application/pdf' : mediaKind === 'image' ? 'image/*' : 'application/octet-stream');
    const byteSource = fullBase64 !== null ? { type: 'base64', data: fullBase64 } : body;
    const setMode = (mode: string) => dispatch(setResponsePdfMode({ tabId, value: mode }));
    let content;
    if (mediaKind === 'audio' || mediaKind === 'video') {
      content = base64Data ? (
        mediaKind === 'audio' ? (
          <audio controls src={dataUrl(type, base64Data)} data-testid="response-audio">
            Your browser does not support the audio element.
          </audio>
        ) : (
          <video controls src={dataUrl(type, base64Data)} className="tv-resp-video" data-testid="response-video">
            Your browser does not support the video element.
          </video>
        )
      ) : null;
    } else {
      const kind = binary ? 'binary' : mediaKind!;
      const byteMode = binary && view.pdfMode === 'preview' ? 'hex' : view.pdfMode;
      let inner;
      if (kind === 'image' && view.pdfMode === 'preview') {
        inner = base64Data ? (
          <div className="tv-resp-image-wrap">
            <img src={dataUrl(type, base64Data)} alt="Response image" data-testid="response-image" />
          </div>
        ) : (
          <div className="tv-resp-empty-note">No image content</div>
        );
      } else if (kind === 'pdf' && view.pdfMode === 'preview') {
        inner = <PdfPreview base64Data={base64Data} contentType={type} />;
      } else {
        inner = <ByteView source={byteSource} mode={byteMode} />;
      }
      content = (
        <>
          <MediaBodyView mode={byteMode} onChangeMode={setMode} base64Data={base64Data} contentType={type} mediaKind={kind} />
          <div className="tv-resp-media-content">{inner}</div>
        </>
      );
    }
    return (
      <div className="tv-resp-body" data-testid="response-body" data-body-kind={binary ? 'binary' : mediaKind}>
        {banner}
        {content}
      </div>
    );
  }

  // Huge texts go to the light view: the code editor would hold a string per line.
  const largeProps = {
    ref: editorRef,
    onProgress: onLargeProgress,
    wrap: view.wrapLines,
    language,
    testId: 'response-body-editor',
    ariaLabel: 'Response body',
  };

  return (
    <div className="tv-resp-body" data-testid="response-body" data-body-kind="text">
      <div className="tv-resp-toolbar" role="toolbar" aria-label="Response body">
        <button type="button" className="tv-resp-tool" title="Format" onClick={() => void runFormat()}>
          <IconFormat size={13} /> Format
        </button>
        <button
          type="button"
          className={view.wrapLines ? 'tv-resp-tool tv-resp-toggle-on' : 'tv-resp-tool'}
          title={view.wrapLines ? 'Unwrap lines' : 'Wrap lines'}
          aria-label={view.wrapLines ? 'Unwrap lines' : 'Wrap lines'}
          onClick={() => dispatch(setResponseWrapLines({ tabId, value: !view.wrapLines }))}
        >
          <IconWrap size={13} />
        </button>
        <button
          type="button"
          className={view.showSearch ? 'tv-resp-tool tv-resp-toggle-on' : 'tv-resp-tool'}
          title="Find (Ctrl+F)"
          aria-label="Find (Ctrl+F)"
          onClick={toggleFind}
        >
          <IconSearch size={13} />
        </button>
        <button
          type="button"
          className={view.filterVisible ? 'tv-resp-tool tv-resp-toggle-on' : 'tv-resp-tool'}
          title={view.filterVisible ? 'Hide filter' : 'Show filter (JSONPath)'}
          aria-label={view.filterVisible ? 'Hide filter' : 'Show filter (JSONPath)'}
          onClick={toggleFilter}
        >
          <IconFilter size={13} />
        </button>
        <span className="tv-resp-toolbar-fill" />
        <button type="button" className="tv-resp-tool" title="Copy" onClick={() => void copy()}>
          <IconCopy size={13} /> Copy
        </button>
        <button type="button" className="tv-resp-tool" title="Save" onClick={() => void save()}>
          <IconSave size={13} /> Save
        </button>
      </div>
      <FindBar
        visible={view.showSearch}
        onClose={closeFind}
        editorRef={editorRef}
        keysActive={active}
        contentKey={`${editorKey}:${shownKey === editorKey}`}
      />
      <JsonPathFilterBar
        visible={view.filterVisible}
        value={view.filterQuery}
        onChange={(value) => dispatch(setResponseFilterQuery({ tabId, value }))}
        onApply={applyFilter}
        onClear={clearFilter}
        onClose={closeFilter}
        suggestions={suggestions}
        keysActive={active}
      />
      {banner}
      <GraphQLErrorsBanner body={isGraphQLRequest(tab) ? source : body} />
      <div className="tv-resp-editor">
        {formatting > 0 && (
          <div className="tv-resp-formatting" data-testid="formatting-overlay">
            <IconSpinner size={12} className="tv-resp-spin" /> Formatting response...
          </div>
        )}
        {isUtf8Pieces(editorValue) || editorValue.length >= HUGE_TEXT_MIN_CHARS ? (
          <HugeTextView key={editorKey} {...largeProps} text={editorValue} />
        ) : editorValue.length >= LARGE_TEXT_MIN_CHARS ? (
          <LargeTextEditor key={editorKey} {...largeProps} text={editorValue} />
        ) : (
          <CodeEditor
            ref={editorRef}
            value={piecesText(editorValue)}
            readOnly
            wrap={view.wrapLines}
            language={language}
            testId="response-body-editor"
            ariaLabel="Response body"
          />
        )}
      </div>
    </div>
  );
}
