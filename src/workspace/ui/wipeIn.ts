/**
 * The load animation: the first screen of a freshly opened document is revealed block by block. Each key (a tab's
 * load serial) plays once per page, so switching back to a tab or reloading it never replays it.
 */
import { loadAnimationEnabled } from '../../common/apply';

const played = new Set<unknown>();

const TEXT_BLOCKS = 'h1,h2,h3,h4,h5,h6,p,li,pre,blockquote,hr';
const MEDIA = 'table,img';
const TOTAL_MS = 700;

interface Step {
  el: HTMLElement;
  media: boolean;
  start: number;
}

const own = (media: boolean) => (media ? 200 : 80);

/**
 * The blocks to reveal with their unscaled start offsets and the time scale that fits them into 700 ms.
 * @param doc the rendered document
 * @param bottom the bottom edge of the area that shows it: only blocks starting above it take part
 */
export function wipePlan(doc: Element, bottom: number): { steps: Step[]; scale: number; last: number } {
  const steps: Step[] = [];
  for (const el of doc.querySelectorAll<HTMLElement>(`${TEXT_BLOCKS},${MEDIA}`)) {
    if (el.closest('[data-ui]')) continue;
    if (!(el.getBoundingClientRect().top < bottom)) continue;
    const media = el.matches(MEDIA);
    const prev = steps[steps.length - 1];
    const start = prev ? prev.start + (prev.media ? 100 : 40) : 0;
    steps.push({ el, media, start });
  }
  const tail = steps[steps.length - 1];
  const last = tail ? own(tail.media) : 0;
  const scale = tail ? Math.min(1, TOTAL_MS / (tail.start + last)) : 1;
  return { steps, scale, last };
}

/**
 * Plays the load animation once for a key on a document element; nothing when the animation is off, an argument
 * is missing or the key has played already.
 */
export function wipeIn(doc: HTMLElement | null | undefined, key: unknown): void {
  if (!loadAnimationEnabled() || !doc || key === undefined || key === null || played.has(key)) return;
  played.add(key);
  const area = doc.parentElement ?? doc;
  const { steps, scale, last } = wipePlan(doc, area.getBoundingClientRect().bottom);
  if (!steps.length) return;

  for (const s of steps) {
    s.el.style.clipPath = s.media ? 'inset(-4px -4px calc(100% + 4px) -4px)' : 'inset(-4px calc(100% + 48px) -4px -48px)';
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    doc.removeEventListener('pointerdown', finish);
    for (const s of steps) {
      s.el.style.removeProperty('clip-path');
      s.el.style.removeProperty('transition');
      // The block stays as rendered: a later rendering keeps its element.
      if (!s.el.getAttribute('style')) s.el.removeAttribute('style');
    }
  };
  doc.addEventListener('pointerdown', finish);

  const t0 = performance.now();
  let next = 0;
  const tick = () => {
    if (!doc.isConnected) return finish();
    const elapsed = performance.now() - t0;
    while (next < steps.length && steps[next].start * scale <= elapsed + 1) {
      const s = steps[next++];
      const ms = Math.max(1, Math.round(own(s.media) * scale));
      s.el.style.transition = `clip-path ${ms}ms ${s.media ? 'ease-out' : 'linear'}`;
      s.el.style.clipPath = s.media ? 'inset(-4px)' : 'inset(-4px -48px)';
    }
    if (next < steps.length) {
      timer = setTimeout(tick, Math.max(0, steps[next].start * scale - (performance.now() - t0)));
    } else {
      timer = setTimeout(finish, Math.round(last * scale) + 50);
    }
  };
  tick();
}
