/** What `watchSizes` answers: the observer's own calls, for elements it keeps alive while it observes them. */
export interface SizeWatch {
  observe(target: Element): void;
  disconnect(): void;
}

/**
 * A ResizeObserver that holds on to every element it observes, and stops observing one that has left the document
 * once its last size change is delivered. WebKitGTK's web process aborts when an observed element that was taken out
 * of the document is collected while its size change waits to be delivered; an element held here cannot be collected
 * before it is unobserved.
 * @param callback called as the observer's callback, with every entry (those of removed elements too)
 * @returns null where the page has no ResizeObserver
 */
export function watchSizes(callback: ResizeObserverCallback): SizeWatch | null {
  if (typeof ResizeObserver === 'undefined') return null;
  const targets = new Set<Element>();
  const observer = new ResizeObserver((entries, self) => {
    for (const { target } of entries) {
      if (target.isConnected) continue;
      self.unobserve(target);
      targets.delete(target);
    }
    callback(entries, self);
  });
  return {
    observe(target) {
      targets.add(target);
      observer.observe(target);
    },
    disconnect() {
      observer.disconnect();
      targets.clear();
    },
  };
}
