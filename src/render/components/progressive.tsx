/**
 * Mounting a very long list of blocks a batch at a time. The browser styles and lays out everything it is given in
 * one go, which for a document of hundreds of thousands of blocks freezes the window for minutes; given in batches
 * of about a fifth of a second each, with a frame between them, the first screens show at once and the window
 * stays responsive while the rest arrives.
 */
import { Children, Fragment, isValidElement, useEffect, useMemo, useRef, useState, type ReactElement, type ReactNode } from 'react';

/** Lists up to this long mount at once (nearly every document). */
export const MOUNT_AT_ONCE = 2_000;

/** Time one batch should take, in milliseconds; the batch size follows it. */
const BATCH_MS = 200;

/**
 * The part of a list of blocks to mount now: all of a list up to `MOUNT_AT_ONCE`, else a growing head of it.
 * @param items the blocks, in order
 */
export function useProgressive<T>(items: readonly T[]): readonly T[] {
  const long = items.length > MOUNT_AT_ONCE;
  const [count, setCount] = useState(MOUNT_AT_ONCE);
  const pace = useRef({ batch: 500, since: 0 });
  const shown = long && count < items.length;
  useEffect(() => {
    if (!shown) return;
    let frame = 0;
    const timer = setTimeout(() => {
      frame = requestAnimationFrame(() => {
        const now = performance.now();
        const p = pace.current;
        if (p.since > 0) p.batch = Math.round(Math.min(20_000, Math.max(100, (p.batch * BATCH_MS) / Math.max(1, now - p.since))));
        p.since = now;
        // Each batch also costs the browser a pass over everything mounted before it; growing by at least a
        // fiftieth keeps the number of batches, and so that cost, bounded.
        setCount((c) => c + Math.max(p.batch, Math.ceil(c / 50)));
      });
    }, 0);
    return () => {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
    };
  }, [shown, count]);
  return shown ? items.slice(0, count) : items;
}

/** A document's content (a fragment of blocks, or anything else) with a very long list of blocks mounted in batches. */
export function ProgressiveContent({ content }: { content: ReactNode }) {
  const fragment = isValidElement(content) && content.type === Fragment ? (content as ReactElement<{ children?: ReactNode }>) : null;
  // The same elements from render to render, so that each batch renders only what is new.
  const items = useMemo(() => (fragment ? Children.toArray(fragment.props.children) : []), [fragment]);
  const shown = useProgressive(items);
  return items.length > MOUNT_AT_ONCE ? <>{shown}</> : <>{content}</>;
}
