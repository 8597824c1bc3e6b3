import { memo } from 'react';
import { VARIABLE_HIGHLIGHT_CLASSES, type HighlightSegment } from './highlight';

/** The coloured copy of a field's text drawn under the transparent input. Elements only, never markup. */
export const HighlightLayer = memo(function HighlightLayer({
  segments,
  scrollLeft,
}: {
  segments: readonly HighlightSegment[];
  scrollLeft: number;
}) {
  return (
    <div className="tv-hl-layer" aria-hidden="true" data-testid="highlight-layer">
      <div className="tv-hl-content" style={{ transform: `translateX(${-scrollLeft}px)` }}>
        {segments.map((segment) =>
          segment.kind ? (
            <span
              key={segment.start + ':' + segment.kind}
              className={VARIABLE_HIGHLIGHT_CLASSES[segment.kind]}
              title={segment.title}
              data-var-kind={segment.kind}
            >
              {segment.text}
            </span>
          ) : (
            <span key={segment.start}>{segment.text}</span>
          ),
        )}
      </div>
    </div>
  );
});
