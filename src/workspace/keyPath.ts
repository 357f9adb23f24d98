/**
 * The page's one keydown path. Each step answers whether it took the key; the first that does ends the path, so
 * what a key does follows the order of the steps, never the order in which listeners were added.
 */
import { useEffect, useRef } from 'react';

/** A step of the key path: true when it took the key. */
export type KeyStep = (event: KeyboardEvent) => boolean;

/** Runs the steps in order until one takes the key. */
export function runKeyPath(steps: readonly KeyStep[], event: KeyboardEvent): void {
  for (const step of steps) if (step(event)) return;
}

/**
 * The document's keydown listener for the life of the component; the newest steps run.
 * @param steps in the order they decide
 */
export function useKeyPath(steps: readonly KeyStep[]): void {
  const latest = useRef(steps);
  useEffect(() => {
    latest.current = steps;
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => runKeyPath(latest.current, event);
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
}
