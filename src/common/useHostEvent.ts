/**
 * Host events for the life of a component. Subscribing answers asynchronously: an unmount before the answer still
 * ends the subscription once it arrives, and a failed subscription is ignored.
 */
import { useEffect, useRef, type DependencyList } from 'react';
import { listen, type UnlistenFn } from './bridge';

/**
 * Holds a subscription while mounted and while the deps stay the same.
 * @param subscribe starts it; answers the function that ends it
 */
export function useHostSubscription(subscribe: () => Promise<UnlistenFn>, deps: DependencyList): void {
  useEffect(() => {
    let off: UnlistenFn | null = null;
    let live = true;
    subscribe().then(
      (un) => (live ? (off = un) : un()),
      () => undefined,
    );
    return () => {
      live = false;
      off?.();
    };
  }, deps);
}

/** Listens to a host event while mounted; the newest handler always runs. */
export function useHostEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useHostSubscription(() => listen<T>(event, (payload) => latest.current(payload)), [event]);
}
