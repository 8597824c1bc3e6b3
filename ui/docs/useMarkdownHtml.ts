// Rendering a description is the costly part of a documentation row, so rows
// off screen render theirs after the frame that shows the visible ones, one
// description per task, so input and painting go on between them.
import { useEffect, useReducer } from 'react';
import { afterNextPaint } from '../store/nextFrame';
import { cachedMarkdown, renderMarkdown } from './markdown';

interface Job {
  text: string;
  done: () => void;
  cancelled: boolean;
}

const jobs: Job[] = [];
let scheduled = false;

function runOne() {
  let job = jobs.shift();
  while (job?.cancelled) job = jobs.shift();
  if (job) {
    let ok = true;
    try {
      renderMarkdown(job.text);
    } catch {
      // Left for the row itself to render, and fail, should it come into view.
      ok = false;
    }
    if (ok) job.done();
  }
  if (jobs.length > 0) setTimeout(runOne, 0);
  else scheduled = false;
}

/** Renders `text` later; the returned function withdraws the request. */
function renderLater(text: string, done: () => void): () => void {
  const job: Job = { text, done, cancelled: false };
  jobs.push(job);
  if (!scheduled) {
    scheduled = true;
    afterNextPaint(runOne);
  }
  return () => {
    job.cancelled = true;
  };
}

/**
 * The sanitised HTML of `text`: at once unless `defer`, else from the cache or,
 * when not rendered yet, null until a later task has rendered it.
 */
export function useMarkdownHtml(text: string, defer: boolean): string | null {
  const [, rendered] = useReducer((n: number) => n + 1, 0);
  const html = cachedMarkdown(text) ?? (defer ? null : renderMarkdown(text));
  const pending = html === null;
  useEffect(() => (pending ? renderLater(text, rendered) : undefined), [pending, text]);
  return html;
}
