/**
 * Keeping a block where it shows while its document renders anew (a commit, a table filter): the block's place in
 * its view is noted before the change and restored after it. A document that became shorter gets room below it,
 * so a block near the end does not slide down when the view could not otherwise scroll that far.
 */

const AT = 'data-keep-at';
const TOP = 'data-keep-top';

const startOf = (el: Element): string | null => el.getAttribute('data-blockpos')?.split(':')[0] ?? null;

/** The first block of the document whose bottom is below the top of the view. */
function firstShown(area: Element): Element | null {
  const top = area.getBoundingClientRect().top;
  for (const el of area.querySelectorAll('article.doc [data-blockpos]')) {
    if (el.getBoundingClientRect().bottom > top) return el;
  }
  return null;
}

/**
 * Notes where a block shows in its view, before a change renders the document anew.
 * @param from the changed element (its block is kept), or the view's scroll area (its first shown block is kept)
 */
export function notePlace(from: Element | null): void {
  const area = from?.closest('.doc-scroll');
  if (!from || !area) return;
  const block = from === area ? firstShown(area) : (from.closest('[data-blockpos]') ?? firstShown(area));
  const start = block ? startOf(block) : null;
  if (!block || start === null) return;
  area.setAttribute(AT, start);
  area.setAttribute(TOP, String(block.getBoundingClientRect().top - area.getBoundingClientRect().top));
}

/**
 * After the document rendered anew: scrolls the view so the noted block shows where it did, with the room below
 * the document (`slack`'s height) that this needs. Nothing changes without a noted block.
 */
export function restorePlace(area: HTMLElement, slack: HTMLElement): void {
  const start = area.getAttribute(AT);
  const was = Number(area.getAttribute(TOP));
  area.removeAttribute(AT);
  area.removeAttribute(TOP);
  const block = start === null ? null : area.querySelector(`article.doc [data-blockpos^="${start}:"]`);
  if (!block || !Number.isFinite(was)) return;
  const kept = slack.offsetHeight;
  const delta = block.getBoundingClientRect().top - area.getBoundingClientRect().top - was;
  const want = area.scrollTop + delta;
  const room = area.scrollHeight - kept - area.clientHeight;
  slack.style.height = `${Math.max(0, Math.ceil(want - room))}px`;
  area.scrollTop = want;
}
