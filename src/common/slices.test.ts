import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { slicePause } from './slices';

// The page's timers can run before its frames: work in slices waits for a frame now and then, so the window is
// drawn (and answers) while a long text is parsed and converted.
describe('work in slices', () => {
  let frames: number;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'performance'] });
    frames = 0;
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  /** Runs `steps` steps of `ms` of work each through one pause; answers when each pause waited for a frame. */
  async function run(steps: number, ms: number): Promise<number[]> {
    const pause = slicePause();
    const waited: number[] = [];
    for (let i = 0; i < steps; i++) {
      vi.advanceTimersByTime(ms); // the step's work: time passes (no timer is waiting then)
      const before = frames;
      let done = false;
      void pause().then(() => (done = true));
      for (let t = 0; !done && t < 100; t++) await vi.advanceTimersByTimeAsync(t === 0 ? 0 : 1);
      expect(done).toBe(true);
      if (frames > before) waited.push(i);
    }
    return waited;
  }

  test('a frame at least every 48 ms of work; between them the pause is a bare yield', async () => {
    const raf = globalThis.requestAnimationFrame;
    vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => raf((t) => (frames++, fn(t))));
    // 20 ms steps: a frame once more than 48 ms have passed since the last one.
    const waited = await run(9, 20);
    expect(waited.length).toBeGreaterThanOrEqual(2);
    for (let i = 1; i < waited.length; i++) expect(waited[i] - waited[i - 1]).toBeLessThanOrEqual(3);
    // Short steps: no pause at all until 16 ms of work have passed.
    expect(await run(3, 5)).toEqual([]);
  });

  test('a page that draws no frames (hidden) goes on after a short wait', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 0);
    const pause = slicePause();
    vi.advanceTimersByTime(10_000);
    let done = false;
    void pause().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(47);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(2);
    expect(done).toBe(true);
  });
});
