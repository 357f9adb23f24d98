/**
 * The two small pointer-side messages of the window: the cursor hint (why an operation was refused, next to where it
 * happened) and the delayed hover tip (long table cells, link targets, missing images).
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { TOOLTIP_DELAY_MS } from '../ui/classes';

/** How long a hint stays after the last `showHint`. */
export const HINT_MS = 1_800;
/** Fade of a closing hover tip. */
export const TIP_CLOSE_MS = 80;

export interface Hint {
  msg: string;
  x: number;
  y: number;
}

/** Anything with a left and top: a pointer position or an element's rectangle. */
export interface HintPoint {
  x: number;
  y: number;
}

export type ShowHint = (msg: string, point: HintPoint, dx?: number, dy?: number) => void;

/** The hint bubble: lets the pointer through. */
export function HintBubble({ hint }: { hint: Hint | null }) {
  if (!hint) return null;
  return (
    <div
      data-hint=""
      className="pointer-events-none fixed z-50 max-w-80 rounded-md bg-primary px-3 py-1.5 text-xs text-primary-foreground"
      style={{ left: hint.x, top: hint.y }}
    >
      {hint.msg}
    </div>
  );
}

export type TipState<T> = T & { state: 'open' | 'closed' };

/**
 * A hover tip that opens after `TOOLTIP_DELAY_MS`, or at once while another is open, and fades for `TIP_CLOSE_MS`.
 * @returns [the tip or null, show (fields), hide ()]
 */
export function useDelayedTip<T extends object>(): [TipState<T> | null, (fields: T) => void, () => void] {
  const [tip, setTip] = useState<TipState<T> | null>(null);
  const tipRef = useRef<TipState<T> | null>(null);
  const pending = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const removal = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const set = useCallback((next: TipState<T> | null) => {
    tipRef.current = next;
    setTip(next);
  }, []);

  const show = useCallback(
    (fields: T) => {
      clearTimeout(pending.current);
      if (tipRef.current?.state === 'open') {
        set({ ...fields, state: 'open' });
        return;
      }
      pending.current = setTimeout(() => {
        clearTimeout(removal.current);
        set({ ...fields, state: 'open' });
      }, TOOLTIP_DELAY_MS);
    },
    [set],
  );

  const hide = useCallback(() => {
    clearTimeout(pending.current);
    const current = tipRef.current;
    if (!current || current.state !== 'open') return;
    set({ ...current, state: 'closed' });
    clearTimeout(removal.current);
    removal.current = setTimeout(() => set(null), TIP_CLOSE_MS);
  }, [set]);

  useEffect(
    () => () => {
      clearTimeout(pending.current);
      clearTimeout(removal.current);
    },
    [],
  );
  return [tip, show, hide];
}
