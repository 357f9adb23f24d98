/**
 * When the whole of a long document may start rendering after its top was placed: once the top is on screen with
 * its pictures. Started sooner, the whole's first slices hold the page's thread while the pictures come in, and
 * they show about 100 ms later, growing from their small loading boxes after the text.
 */
import { nextFrame } from '../../render';

/** The longest the whole waits for the top's pictures, ms. */
export const TOP_PICTURES_WAIT_MS = 200;

/**
 * The longest wait for the top's first frame, ms: only a page that draws no frames (hidden) waits this long. The top's
 * mounting and layout come before that frame; a shorter wait could end first and start the whole's slices ahead of
 * it (1 MB: the top was painted about 90 ms later).
 */
export const TOP_FRAME_DUE_MS = 250;

/** How often the pictures are looked at while they load, ms. */
const LOOK_MS = 10;

/**
 * Resolves after the top's frame and the next one once no picture file of a shown document is loading, or once
 * `waitMs` have passed (a page that draws no frames goes on after a short wait). Pictures from the web are not
 * waited for: they take their network's time whatever the page does.
 * @param root where the pictures are looked for (default: the page)
 */
export async function topShown(root: ParentNode = document, waitMs = TOP_PICTURES_WAIT_MS): Promise<void> {
  const until = performance.now() + waitMs;
  await nextFrame(TOP_FRAME_DUE_MS);
  while (root.querySelector('article.doc img[data-img-loading][src^="asset:"]') && performance.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, LOOK_MS));
  }
  // The frame that draws them; without pictures, the frame after the top's: the top's effects run between the two,
  // and the whole's first steps would else follow them in one stop of the page.
  await nextFrame();
}
