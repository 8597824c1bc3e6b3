// The response side of a subscription: starts and stops the host's
// subscription of the tab and lists what it reports, newest first.
import { memo, useCallback, useEffect, useRef, useState, type SyntheticEvent, type WheelEvent } from 'react';
import { useStore } from 'react-redux';
import { desktopAPI } from '../../bridge/desktopAPI';
import { flushPendingEdits } from '../../requests/editor/pendingEdits';
import { CodeEditor } from '../../editor/CodeEditor';
import { afterNextFrame } from '../../response/turn';
import { IconChevronDown, IconChevronRight } from '../../shell/icons';
import type { RootState } from '../../store/rootReducer';
import { resolveTabEndpoint, toWebSocketUrl } from '../endpoint';
import { VirtualRows } from '../../shell/primitives/VirtualRows';
import { useFrameSlot } from './frameSlots';
import { errorMessage } from '../useEndpointSchema';
import {
  addArrivals,
  EMPTY_MESSAGES,
  PendingArrivals,
  toggleOpen,
  type MessageListState,
  type SubscriptionEntryType,
  type SubscriptionMessageEntry,
} from './messageList';

export type SubscriptionStatus = 'idle' | 'connecting' | 'connected' | 'disconnected' | 'error';

export interface GraphQLSubscriptionPanelProps {
  tabId: string;
  query: string;
  variables: string;
  endpointUrl: string;
}

interface HostEvent {
  requestId?: unknown;
  type?: unknown;
  payload?: unknown;
}

const STATUS_TEXT: Record<SubscriptionStatus, string> = {
  idle: '',
  connecting: 'Connecting…',
  connected: 'Connected',
  disconnected: 'Disconnected',
  error: 'Error',
};

// One formatter for every arrival: formatting each time anew costs more than the message.
const timeOfDay = new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit', second: '2-digit' });
let shownSecond = NaN;
let shownTime = '';

/** The time of day to the second; a stream's many arrivals within one second share one string. */
function arrivalTime(now: number): string {
  const second = Math.floor(now / 1000);
  if (second !== shownSecond) {
    shownSecond = second;
    shownTime = timeOfDay.format(now);
  }
  return shownTime;
}

const BADGES: Record<string, string> = { data: 'data', error: 'error', connected: 'connected', complete: 'complete' };

function payloadText(payload: unknown): string {
  return typeof payload === 'string' ? payload : JSON.stringify(payload, null, 2);
}

/** How long after the last arrival the stream counts as flowing. */
const STREAM_SETTLE_MS = 300;
/**
 * Arrivals join the list at most this often: each join draws the rows on
 * screen again, and at one a frame a fast stream spends the page's time
 * drawing and the memory of a redraw per frame.
 */
const JOIN_INTERVAL_MS = 100;
const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const PREVIEW_CHARS = 4000;

export const SubscriptionMessage = memo(function SubscriptionMessage({
  entry,
  open,
  onToggle,
  flowing = false,
}: {
  entry: SubscriptionMessageEntry;
  open: boolean;
  onToggle: (id: string) => void;
  /** While messages pour in, open entries show plain text: an editor built and dropped a join would churn memory. */
  flowing?: boolean;
}) {
  const badge = BADGES[entry.type] ?? 'disconnected';
  const hasBody = open && entry.payload !== null && entry.payload !== undefined;
  // One editor built a frame, however many entries are open when a stream pauses;
  // a row that comes to show another entry asks anew.
  const editor = useFrameSlot(hasBody && !flowing, entry.id);
  return (
    <div className={`tv-gql-message tv-gql-message-${entry.type}`} data-testid="subscription-message" data-type={entry.type}>
      <button type="button" className="tv-gql-message-row" aria-expanded={open} onClick={() => onToggle(entry.id)}>
        {open ? <IconChevronDown size={12} /> : <IconChevronRight size={12} />}
        <span className={`tv-gql-msg-badge tv-gql-msg-badge-${badge}`}>{badge}</span>
        <span className="tv-gql-message-time">{entry.timestamp}</span>
      </button>
      {hasBody && (
        <div className="tv-gql-message-body">
          {!editor ? (
            <pre className="tv-gql-message-pre">{payloadText(entry.payload).slice(0, PREVIEW_CHARS)}</pre>
          ) : (
            <CodeEditor value={payloadText(entry.payload)} language="json" readOnly height="auto" className="tv-gql-message-editor" />
          )}
        </div>
      )}
    </div>
  );
});

const placeKey = (index: number) => String(index);

const LIST_CLASS = 'tv-gql-sub-list';
/** Pixels a wheel's line and page steps stand for, as the web view scrolls them. */
const WHEEL_LINE_PX = 16;

function GraphQLSubscriptionPanelInner({ tabId, query, endpointUrl }: GraphQLSubscriptionPanelProps) {
  const store = useStore<RootState>();
  const [status, setStatus] = useState<SubscriptionStatus>('idle');
  const [messages, setMessages] = useState<MessageListState>(EMPTY_MESSAGES);
  const [flowing, setFlowing] = useState(false);
  // The user has scrolled or clicked into the list since the subscription began.
  const [listTouched, setListTouched] = useState(false);
  const settleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stopListening = useRef<(() => void) | null>(null);
  // Bumped by every Subscribe, Stop and unmount: a step still under way from an older one does nothing.
  const generation = useRef(0);
  const counter = useRef(0);
  const pending = useRef(new PendingArrivals());
  // A status an event brought, shown with the entries of the same frame.
  const pendingStatus = useRef<SubscriptionStatus | null>(null);
  const flushScheduled = useRef(false);
  const lastJoin = useRef(-Infinity);
  const mounted = useRef(true);

  const flush = useCallback(() => {
    flushScheduled.current = false;
    lastJoin.current = performance.now();
    const batch = pending.current.take();
    const nextStatus = pendingStatus.current;
    pendingStatus.current = null;
    if (!mounted.current) return;
    if (batch.entries.length > 0) {
      setMessages((state) => addArrivals(state, batch.entries, batch.droppedData));
      // Plain text until the list has been still for the settle time: the
      // first batch of a stream is most often followed by more.
      setFlowing(true);
      if (settleTimer.current) clearTimeout(settleTimer.current);
      settleTimer.current = setTimeout(() => {
        settleTimer.current = null;
        if (mounted.current) setFlowing(false);
      }, STREAM_SETTLE_MS);
    }
    if (nextStatus) setStatus(nextStatus);
  }, []);

  const push = useCallback(
    (type: SubscriptionEntryType, payload: unknown, nextStatus?: SubscriptionStatus) => {
      if (nextStatus) pendingStatus.current = nextStatus;
      pending.current.push({ id: String(counter.current++), timestamp: arrivalTime(Date.now()), type, payload: payload ?? null });
      if (flushScheduled.current) return;
      flushScheduled.current = true;
      const wait = lastJoin.current + JOIN_INTERVAL_MS - performance.now();
      void (wait > 0 ? delay(wait) : Promise.resolve()).then(afterNextFrame).then(flush);
    },
    [flush],
  );

  const removeListener = () => {
    stopListening.current?.();
    stopListening.current = null;
  };

  const unsubscribe = useCallback(async () => {
    try {
      await desktopAPI().graphqlUnsubscribe?.(tabId);
    } catch {
      // Nothing to stop, or the host is gone: either way nothing runs.
    }
  }, [tabId]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (settleTimer.current) clearTimeout(settleTimer.current);
      generation.current += 1;
      stopListening.current?.();
      stopListening.current = null;
      void unsubscribe();
    };
  }, [unsubscribe]);

  const fail = (message: string) => {
    push('error', [{ message }], 'error');
    removeListener();
  };

  const subscribe = async () => {
    if (endpointUrl.trim() === '') return;
    const mine = ++generation.current;
    removeListener();
    pending.current.clear();
    pendingStatus.current = null;
    setStatus('connecting');
    setMessages(EMPTY_MESSAGES);
    setListTouched(false);

    stopListening.current = desktopAPI().onGraphQLSubscriptionMessage((event: HostEvent) => {
      if (!event || event.requestId !== tabId || generation.current !== mine) return;
      switch (event.type) {
        case 'connected':
          push('connected', null, 'connected');
          break;
        case 'data':
          push('data', event.payload);
          break;
        case 'error':
          push('error', event.payload, 'error');
          // A server error ends the operation; the connection is ours to close.
          removeListener();
          void unsubscribe();
          break;
        case 'complete':
          push('complete', null, 'disconnected');
          break;
        case 'disconnected':
          push('disconnected', event.payload, 'disconnected');
          break;
        default:
          break;
      }
    });

    let endpoint;
    try {
      // The query as last typed, though its editor may still hold it back.
      flushPendingEdits(tabId);
      endpoint = await resolveTabEndpoint(store.getState(), tabId);
    } catch (error) {
      if (generation.current === mine) fail(errorMessage(error, 'Failed to connect'));
      return;
    }
    if (generation.current !== mine) return;
    let variables: unknown = null;
    if (endpoint.variablesText.trim() !== '') {
      try {
        variables = JSON.parse(endpoint.variablesText);
      } catch {
        fail('Invalid JSON in variables');
        return;
      }
    }
    const args = {
      requestId: tabId,
      url: toWebSocketUrl(endpoint.url),
      query: endpoint.query || query,
      variables,
      operationName: endpoint.operationName,
      headers: endpoint.headers,
    };
    try {
      const answer = (await desktopAPI().graphqlSubscribe(args)) as { ok?: boolean; error?: string } | null;
      if (generation.current !== mine) return;
      if (!answer || answer.ok !== true) fail((answer && typeof answer.error === 'string' && answer.error) || 'Failed to connect');
    } catch (error) {
      if (generation.current === mine) fail(errorMessage(error, 'Failed to connect'));
    }
  };

  const stop = async () => {
    generation.current += 1;
    pendingStatus.current = null;
    await unsubscribe();
    removeListener();
    setStatus('disconnected');
  };

  const clear = () => {
    pending.current.clear();
    setMessages(EMPTY_MESSAGES);
  };

  const onToggle = useCallback((id: string) => setMessages((state) => toggleOpen(state, id)), []);

  const running = status === 'connecting' || status === 'connected';
  // While a subscription runs the list is no scroller of the web view's: WebKit
  // gives a scroller a layer of its own and cleared a new backing store for it
  // on some joins, 60-140 ms each. The list scrolls natively again once the
  // user reaches into it, or when the subscription ends.
  const held = running && !listTouched;
  const onListInput = (event: SyntheticEvent) => {
    if (!held) return;
    const list = (event.target as Element | null)?.closest?.(`.${LIST_CLASS}`);
    if (!list) return;
    setListTouched(true);
    if (event.type !== 'wheel') return;
    // The wheel that released the list moves it too.
    const wheel = event as WheelEvent;
    const step = wheel.deltaMode === 1 ? WHEEL_LINE_PX : wheel.deltaMode === 2 ? list.clientHeight : 1;
    list.scrollTop += wheel.deltaY * step;
  };
  return (
    <div
      className="tv-gql-subscriptions"
      data-testid="subscription-panel"
      onWheelCapture={onListInput}
      onPointerDownCapture={onListInput}
      onKeyDownCapture={onListInput}
    >
      <div className="tv-gql-sub-bar">
        {running ? (
          <button type="button" className="tv-button tv-gql-stop" onClick={() => void stop()}>
            Stop
          </button>
        ) : (
          <button
            type="button"
            className="tv-button tv-gql-subscribe"
            disabled={endpointUrl.trim() === '' || query.trim() === ''}
            onClick={() => void subscribe()}
          >
            Subscribe
          </button>
        )}
        {status !== 'idle' && (
          <span className={`tv-gql-sub-status tv-gql-sub-status-${status}`} data-testid="subscription-status">
            {status === 'connecting' && <span className="tv-gql-pulse" aria-hidden="true" />}
            {STATUS_TEXT[status]}
          </span>
        )}
        <span className="tv-gql-sub-count" data-testid="subscription-count">
          {messages.dataCount} messages
        </span>
        {messages.entries.length > 0 && (
          <button type="button" className="tv-button tv-button-small" title="Clear messages" onClick={clear}>
            Clear
          </button>
        )}
      </div>
      {messages.entries.length === 0 ? (
        <div className="tv-gql-empty">
          <div className="tv-gql-empty-icon" aria-hidden="true">
            ⌁
          </div>
          <p>No messages yet</p>
          <p className="tv-muted">{running ? 'Waiting for subscription events…' : 'Click Subscribe to start listening'}</p>
        </div>
      ) : (
        <VirtualRows
          className={held ? `${LIST_CLASS} tv-gql-sub-list-held` : LIST_CLASS}
          testId="subscription-list"
          count={messages.entries.length}
          estimateSize={34}
          // Every join rewrites each mounted row, and WebKit repaints the rows
          // mounted off screen too: a few beyond each edge halved that work.
          overscan={2}
          // Rows are keyed by place: arrivals at the top then rewrite the rows
          // on screen rather than build new ones and drop the old every frame.
          rowKey={placeKey}
          renderRow={(index) => {
            const entry = messages.entries[index];
            return <SubscriptionMessage entry={entry} open={messages.open.has(entry.id)} onToggle={onToggle} flowing={flowing} />;
          }}
        />
      )}
    </div>
  );
}

export const GraphQLSubscriptionPanel = memo(GraphQLSubscriptionPanelInner);
