/**
 * Pauses for long work done in slices on the page's thread: the page handles input and draws between them.
 */

/** How long asynchronous work goes on before it lets the page handle input and paint. */
const SLICE_MS = 16;

/** Resolves in a later task of the page's. */
export const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * A pause for a long piece of work in slices: awaited between steps, it lets the page handle input and paint once
 * about 16 ms of work have passed since the last time it did.
 */
export function slicePause(): () => Promise<void> {
  let since = performance.now();
  return async () => {
    if (performance.now() - since < SLICE_MS) return;
    await (performance.now() - lastFrame > FRAME_DUE_MS ? nextFrame() : nextTask());
    since = performance.now();
  };
}

/** How long work in slices goes on without the page drawing a frame, at most, ms. */
const FRAME_DUE_MS = 48;

/** When the page last drew a frame while work went on in slices. */
let lastFrame = -Infinity;

/**
 * Resolves after the page's next frame. A pause of the page's own tasks does not always let it draw (its timers can
 * come first); a page that draws no frames (hidden) goes on after a short wait.
 * @param due the longest wait for the frame, ms
 */
export function nextFrame(due = FRAME_DUE_MS): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') return void setTimeout(resolve, 0);
    const timer = setTimeout(resolve, due);
    requestAnimationFrame(() => {
      lastFrame = performance.now();
      clearTimeout(timer);
      setTimeout(resolve, 0);
    });
  });
}
