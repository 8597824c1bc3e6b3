import type { ResponseSizes } from '../../store/types';
import { formatBytes } from '../format';
import { IconArrowDown, IconArrowUp } from '../icons';
import { HoverPopover } from './HoverPopover';

const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function Rows({ headers, body }: { headers: number; body: number }) {
  return (
    <>
      <div className="tv-resp-size-row">
        <span>Headers</span>
        <span>{formatBytes(headers)}</span>
      </div>
      <div className="tv-resp-size-row">
        <span>Body</span>
        <span>{formatBytes(body)}</span>
      </div>
      <div className="tv-resp-size-row tv-resp-size-total">
        <span>Total</span>
        <span>{formatBytes(headers + body)}</span>
      </div>
    </>
  );
}

export function SizeBreakdown({ sizes }: { sizes: ResponseSizes }) {
  const response = { headers: num(sizes?.response?.headers), body: num(sizes?.response?.body) };
  const request = { headers: num(sizes?.request?.headers), body: num(sizes?.request?.body) };
  return (
    <HoverPopover
      width={224}
      testId="size-breakdown"
      trigger={
        <button type="button" className="tv-resp-text-button" title="Size breakdown" data-testid="response-size">
          {formatBytes(response.body)}
        </button>
      }
    >
      <div className="tv-resp-size-head">
        <IconArrowDown size={12} /> Response
      </div>
      <Rows {...response} />
      <hr className="tv-resp-divider" />
      <div className="tv-resp-size-head">
        <IconArrowUp size={12} /> Request
      </div>
      <Rows {...request} />
    </HoverPopover>
  );
}
