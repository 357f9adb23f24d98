import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { TOP_FRAME_DUE_MS, topShown } from './topShown';

// The whole of a long document starts rendering once its top is on screen with its pictures, or after a short
// wait: never before the top's frame, never held by a picture that does not come.
describe('the top of a document shown with its pictures', () => {
  let root: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'performance'] });
    root = document.createElement('div');
    root.innerHTML =
      '<article class="doc"><p>Top</p><img data-img-loading="" src="https://example.com/badge.svg">' +
      '<img data-img-loading="" src="asset://localhost/%2Fdocs%2Fa.png"></article>';
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  /** Milliseconds until `topShown` resolves, with the picture's loading ended after `loadedAt` ms (null: never). */
  async function resolvedAfter(loadedAt: number | null, loading = true): Promise<number> {
    // The picture from the web never loads here: it is not waited for.
    const file = root.querySelector('img[src^="asset:"]')!;
    if (!loading) file.removeAttribute('data-img-loading');
    if (loadedAt !== null) setTimeout(() => file.removeAttribute('data-img-loading'), loadedAt);
    const start = performance.now();
    let at = -1;
    void topShown(root, 200).then(() => (at = performance.now() - start));
    for (let t = 0; at < 0 && t < 1000; t++) await vi.advanceTimersByTimeAsync(1);
    return at;
  }

  test.each([
    // [what, loading, loaded after, resolved from, resolved by]
    ['no picture file loading: after the next frame', false, null, 1, 40],
    ['a picture loading for 80 ms: after it and the frame that draws it', true, 80, 80, 140],
    ['a picture that never loads: after the longest wait', true, null, 200, 260],
  ])('%s', async (_what, loading, loadedAt, from, by) => {
    const at = await resolvedAfter(loadedAt, loading);
    expect(at).toBeGreaterThanOrEqual(from);
    expect(at).toBeLessThanOrEqual(by);
  });

  test('a page that draws no frames (hidden) goes on all the same', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 0);
    const at = await resolvedAfter(30);
    expect(at).toBeGreaterThan(30);
    expect(at).toBeLessThanOrEqual(TOP_FRAME_DUE_MS + 60);
  });

  test("the top's frame coming late (its mounting and layout first) is still waited for", async () => {
    let draw: FrameRequestCallback | null = null;
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => ((draw = callback), 1));
    setTimeout(() => draw?.(performance.now()), 120);
    const at = await resolvedAfter(null, false);
    expect(at).toBeGreaterThanOrEqual(120);
    expect(at).toBeLessThan(TOP_FRAME_DUE_MS);
  });
});
