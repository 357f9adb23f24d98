import { afterEach, describe, expect, it, vi } from 'vitest';
import { watchSizes } from './sizeWatch';

/** A stand-in observer: the test delivers entries by hand and reads what is observed. */
class FakeObserver {
  static last: FakeObserver | null = null;
  readonly observed = new Set<Element>();
  constructor(readonly callback: ResizeObserverCallback) {
    FakeObserver.last = this;
  }
  observe(target: Element) {
    this.observed.add(target);
  }
  unobserve(target: Element) {
    this.observed.delete(target);
  }
  disconnect() {
    this.observed.clear();
  }
  deliver(targets: Element[]) {
    this.callback(targets.map((target) => ({ target }) as ResizeObserverEntry), this as unknown as ResizeObserver);
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.textContent = '';
});

describe('watchSizes', () => {
  it('answers null where the page has no ResizeObserver', () => {
    vi.stubGlobal('ResizeObserver', undefined);
    expect(watchSizes(() => {})).toBeNull();
  });

  it.each([
    { name: 'an element still in the document stays observed', removed: [] as number[], kept: [0, 1, 2] },
    { name: 'a removed element is let go once its change is delivered', removed: [1], kept: [0, 2] },
    { name: 'every removed element is let go', removed: [0, 1, 2], kept: [] },
  ])('$name', ({ removed, kept }) => {
    vi.stubGlobal('ResizeObserver', FakeObserver);
    const seen: Element[][] = [];
    const watch = watchSizes((entries) => seen.push(entries.map((e) => e.target)))!;
    const parts = [0, 1, 2].map(() => document.body.appendChild(document.createElement('pre')));
    for (const part of parts) watch.observe(part);
    for (const i of removed) parts[i].remove();
    FakeObserver.last!.deliver(parts);
    // The callback still sees every entry, removed elements included.
    expect(seen).toEqual([parts]);
    expect([...FakeObserver.last!.observed]).toEqual(kept.map((i) => parts[i]));
  });

  it('disconnect stops observing everything', () => {
    vi.stubGlobal('ResizeObserver', FakeObserver);
    const watch = watchSizes(() => {})!;
    watch.observe(document.body.appendChild(document.createElement('div')));
    watch.disconnect();
    expect(FakeObserver.last!.observed.size).toBe(0);
  });
});
