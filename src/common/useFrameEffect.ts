import { useLayoutEffect, type DependencyList } from 'react';

/**
 * An effect that reads layout (sizes, rectangles, scroll extents), run in the first animation frame after the commit
 * rather than in the commit itself. A read inside the commit lays out a document that is still being built, and
 * the rest of the commit then makes the browser lay it out again; in the frame, before it is painted, the read and
 * the frame share one layout.
 * @param effect runs in the frame; may answer a clean-up, run before the next run and on unmount
 * @param deps as for `useLayoutEffect`
 */
export function useFrameEffect(effect: () => void | (() => void), deps: DependencyList): void {
  useLayoutEffect(() => {
    let cleanup: void | (() => void);
    const frame = requestAnimationFrame(() => {
      cleanup = effect();
    });
    return () => {
      cancelAnimationFrame(frame);
      cleanup?.();
    };
  }, deps);
}
