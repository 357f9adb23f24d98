/**
 * A lazy run of blocks: only the groups of blocks within about a screen of the viewport are compiled and
 * mounted; the rest are two spacers of their measured (or, before that, estimated) height. Scrolling mounts the
 * groups it comes near and lets go of the ones it leaves, keeping the block under the top of the viewport in place.
 */
import { Fragment, startTransition, useContext, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import type { Element } from 'hast';
import { LazyRunMemoryContext, StageLimitContext, type LazyRunMemory } from '../contexts';
import type { HNode } from '../tree';
import { docZoomFactor, endOf, GROUP_SIZE, groupOf, startOf, startsOf, lazyRunOf, type LazyRunData } from '../lazyRuns';
import { nextFrame } from '../../common/slices';
import { textOfNodes } from '../textParts';

export { GROUP_SIZE };

/** Height guess per source character before any group of the run was measured, document pixels. */
const PX_PER_CHAR = 0.5;

/** Source characters of a group whose blocks carry no positions. */
const CHARS_UNKNOWN = GROUP_SIZE * 80;

/** Groups mounted beyond the wanted ones before the mounted range shrinks (saves re-rendering on every small scroll). */
const SLACK = 2;

/** Height per source character over the measured groups (a first guess before any). */
function pxPerChar(heights: readonly (number | undefined)[], chars: readonly number[]): number {
  let px = 0;
  let measured = 0;
  heights.forEach((h, g) => {
    if (h !== undefined && g < chars.length) {
      px += h;
      measured += chars[g];
    }
  });
  return measured > 0 ? px / measured : PX_PER_CHAR;
}

/** Source characters of each group, from where its first block and the next group's start. */
function groupChars(blocks: readonly HNode[], starts: readonly number[]): number[] {
  const out: number[] = [];
  const count = starts.length;
  for (let g = 0; g < count; g++) {
    const a = startOf(blocks[starts[g]]);
    const b = g + 1 < count ? startOf(blocks[starts[g + 1]]) : endOf(blocks.at(-1));
    out.push(a >= 0 && b > a ? b - a : CHARS_UNKNOWN);
  }
  return out;
}

const scrollerOf = (el: HTMLElement): HTMLElement | null =>
  el.closest<HTMLElement>('.doc-scroll') ?? (el.ownerDocument.scrollingElement as HTMLElement | null);

const laidOut = (el: Element | HTMLElement | null | undefined): el is HTMLElement =>
  !!el && (el as HTMLElement).getClientRects().length > 0;

const topOf = (el: HTMLElement) => el.getBoundingClientRect().top;

/** A heading in groups of a lazy run that are not mounted (for the table of contents). */
export interface HiddenHeading {
  level: number;
  text: string;
  /** Mounts the heading's group and answers the heading (null when it cannot be found). */
  reveal: () => HTMLElement | null;
}

/** Event a lazy run's top spacer sends, bubbling, after the mounted groups changed. */
export const LAZY_RUN_EVENT = 'md-lazy-run';

const hiddenByGap = new WeakMap<object, () => HiddenHeading[]>();

/** The headings a lazy run's spacer stands for (none for any other element). */
export const hiddenHeadings = (gap: globalThis.Element): HiddenHeading[] => hiddenByGap.get(gap)?.() ?? [];

const mountByGap = new WeakMap<object, () => boolean>();

/**
 * Mounts at once the first group of blocks a lazy run's spacer stands for (reading on past the mounted groups).
 * @returns false when the spacer stands for no group (or is no spacer)
 */
export const mountGap = (gap: globalThis.Element): boolean => mountByGap.get(gap)?.() ?? false;

const revealByGap = new WeakMap<object, (offset: number) => boolean>();

/**
 * Mounts the group of a lazy run that holds a source offset (the first block ending after it), given the run's
 * spacer: a jump to a place in an unmounted part of a long document.
 * @returns false when the element is no spacer
 */
export const revealSourceAt = (gap: globalThis.Element, offset: number): boolean => revealByGap.get(gap)?.(offset) ?? false;

const HEADING_TAG = /^h([1-6])$/;
const HEADINGS = 'h1, h2, h3, h4, h5, h6';

/** The headings of each group, in document order (a lazy run inside a group included). */
const headingsCache = new WeakMap<LazyRunData, { level: number; text: string }[][]>();
function groupHeadings(data: LazyRunData, starts: readonly number[]): { level: number; text: string }[][] {
  let cached = headingsCache.get(data);
  if (cached) return cached;
  cached = [];
  for (let g = 0; g < starts.length; g++) {
    const found: { level: number; text: string }[] = [];
    const pending: HNode[] = data.blocks.slice(starts[g], starts[g + 1] ?? data.blocks.length).reverse();
    while (pending.length) {
      const node = pending.pop()!;
      const m = node.type === 'element' ? HEADING_TAG.exec(node.tagName ?? '') : null;
      if (m) found.push({ level: Number(m[1]), text: textOfNodes(node.children ?? []).trim() });
      const inner = lazyRunOf(node)?.blocks ?? node.children ?? [];
      for (let i = inner.length - 1; i >= 0; i--) if (inner[i].type === 'element') pending.push(inner[i]);
    }
    cached.push(found);
  }
  headingsCache.set(data, cached);
  return cached;
}

/** The groups to mount for a viewport, and the group under its top edge with that group's top. */
export interface LazyRunPlan {
  first: number;
  last: number;
  /** The group to keep in place and where it is now (`RUN_END`: the run's end, and where that is). */
  anchor: { group: number; top: number } | null;
}

/** The anchor group that stands for the run's end. */
export const RUN_END = -1;

/**
 * Which groups a viewport needs: those that reach within `margin` of it. Positions are rectangle tops inside the
 * document: a group starts where the one before it ends, from `start0`, unless `mountedTop(g)` answers where it
 * really is; `height(g)` answers its height.
 * @returns null when no group is near the viewport (the run is scrolled far away)
 */
export function planLazyRun(
  count: number,
  start0: number,
  height: (g: number) => number,
  view: { top: number; bottom: number },
  margin: number,
  mountedTop?: (g: number) => number | undefined,
): LazyRunPlan | null {
  let y = start0;
  let first = -1;
  let last = -1;
  let anchor: LazyRunPlan['anchor'] = null;
  for (let g = 0; g < count; g++) {
    const top = mountedTop?.(g) ?? y;
    const bottom = top + height(g);
    if (top >= view.bottom + margin) break;
    if (bottom > view.top - margin) {
      if (first < 0) first = g;
      last = g;
    }
    if (!anchor && bottom > view.top) anchor = { group: g, top };
    y = bottom;
  }
  return first < 0 ? null : { first, last, anchor };
}

/**
 * Renders a lazy-run element of the HTML tree (see `lazyRuns`).
 * @param compile the engine's step from HTML tree to elements, for the groups it mounts
 */
export function LazyRunBlocks({ node, compile }: { node?: Element; compile: (tree: HNode) => ReactNode }) {
  const data = lazyRunOf(node as never);
  const blocks = data?.blocks ?? [];
  const starts = useMemo(() => startsOf(data), [data]);
  const count = starts.length;
  const chars = useMemo(() => groupChars(blocks, starts), [blocks, starts]);
  const compiled = useMemo(() => new Map<number, ReactNode>(), [data]);

  // Measured heights and the mounted range outlive a re-render of the document when the view keeps them.
  const memories = useContext(LazyRunMemoryContext);
  const own = useRef(new Map<string, LazyRunMemory>());
  const store = memories ?? own.current;
  const key = data?.key ?? 'root';
  let memory = store.get(key);
  if (!memory) {
    // The first group alone (a group fills more than a screen as a rule): the layout effect mounts more where the
    // viewport still needs them. Two at once held the page for twice as long while a long document opened.
    memory = { heights: [], range: [0, 0] };
    store.set(key, memory);
  }
  if (memory.want) {
    const [a, b] = memory.want;
    const first = blocks.findIndex((node) => endOf(node) > a);
    let last = blocks.length - 1;
    while (last > 0 && startOf(blocks[last]) >= b) last--;
    memory.range = first < 0 ? [count, count] : [groupOf(starts, first), Math.max(groupOf(starts, first), groupOf(starts, last))];
    memory.want = undefined;
  }
  const [range, setRange] = useState<readonly [number, number]>(memory.range);
  const [, setTick] = useState(0);
  const lo = Math.max(0, Math.min(range[0], count - 1));
  const hi = Math.max(lo, Math.min(range[1], count - 1));

  const topGap = useRef<HTMLDivElement>(null);
  const bottomGap = useRef<HTMLDivElement>(null);
  const marks = useRef(new Map<number, HTMLElement>());
  /** Where an anchor's group is now: its mark's top, or for the run's end the last spacer's bottom. */
  const placeOf = (group: number): number | undefined => {
    if (group !== RUN_END) {
      const mark = marks.current.get(group);
      return mark ? topOf(mark) : undefined;
    }
    return bottomGap.current?.getBoundingClientRect().bottom;
  };
  const anchor = useRef<LazyRunPlan['anchor']>(null);
  const pinned = useRef(false);
  const shownData = useRef<LazyRunData | null>(null);

  // Unmeasured groups are guessed from their source length at the run's measured height per character.
  const heights = memory.heights;
  const perChar = pxPerChar(heights, chars);
  const heightOf = (g: number) => heights[g] ?? chars[g] * perChar;
  let above = 0;
  for (let g = 0; g < lo; g++) above += heightOf(g);
  let below = 0;
  for (let g = hi + 1; g < count; g++) below += heightOf(g);

  const latest = useRef({ lo, hi, count, heightOf, memory });
  latest.current = { lo, hi, count, heightOf, memory };

  // The range asked for and not yet committed. It is built as a transition, in slices (a group of a few thousand
  // elements took the page 50-110 ms to build): meanwhile the page scrolls on, and no new range is planned from
  // the groups still shown, so the place kept (`anchor`) is the one the asked range was planned from.
  const asked = useRef<readonly [number, number] | null>(null);
  // Both take the newest render's memory: the scroll listener calls the first render's `update`.
  const ask = (next: readonly [number, number]) => {
    latest.current.memory.range = next;
    asked.current = next;
    startTransition(() => setRange(next));
  };

  /** Mounts a range at once, over any range asked for; it stays until the view scrolls. */
  const mountNow = (range: readonly [number, number]) => {
    latest.current.memory.range = range;
    asked.current = null;
    pinned.current = true;
    flushSync(() => setRange(range));
  };
  /** Mounts one group at once; it stays until the view scrolls (to it, as a jump does). */
  const mount = (g: number) => {
    const { lo, hi } = latest.current;
    if (g >= lo && g <= hi) return;
    mountNow([g, g]);
  };
  const revealAt = (offset: number): boolean => {
    if (blocks.length === 0) return false;
    let i = blocks.findIndex((b) => endOf(b) > offset);
    if (i < 0) i = blocks.length - 1;
    mount(groupOf(starts, i));
    return true;
  };
  /** Mounts one group at once (a jump to a heading in it) and answers its k-th heading. */
  const reveal = (g: number, k: number): HTMLElement | null => {
    mount(g);
    const found: HTMLElement[] = [];
    for (let el = marks.current.get(g)?.nextElementSibling; el && !el.hasAttribute('data-run-mark') && !el.hasAttribute('data-run-gap'); el = el.nextElementSibling) {
      if (el.matches(HEADINGS)) found.push(el as HTMLElement);
      found.push(...el.querySelectorAll<HTMLElement>(HEADINGS));
    }
    return found[k] ?? null;
  };
  /**
   * Mounts the first group a spacer stands for: group 0 for the top one, the group after the mounted ones, with the
   * last of them kept (what was just read stays), for the bottom one.
   */
  const mountFirstHidden = (before: boolean): boolean => {
    const { lo, hi, count } = latest.current;
    if (before ? lo === 0 : hi + 1 >= count) return false;
    mountNow(before ? [0, 0] : [hi, hi + 1]);
    return true;
  };
  /** The headings of the groups a spacer stands for. */
  const hidden = (before: boolean): HiddenHeading[] => {
    const { lo, hi, count } = latest.current;
    if (!data) return [];
    const all = groupHeadings(data, starts);
    const out: HiddenHeading[] = [];
    for (let g = before ? 0 : hi + 1; g < (before ? lo : count); g++) {
      all[g].forEach((h, k) => out.push({ ...h, reveal: () => reveal(g, k) }));
    }
    return out;
  };

  // Whether an `update(true)` waits for the next frame (once the run is gone, it finds no spacer and does nothing).
  const later = useRef(false);

  /**
   * Mounts the groups the viewport now needs, remembering where the group at its top is. When the viewport is not
   * covered (a jump far into a long document), the groups it shows mount at once and those within the margin around it
   * (`all`) only once the page has drawn them: mounted together, they made the jump one longer stop.
   */
  const update = (all = false) => {
    if (asked.current) return;
    const top = topGap.current;
    const scroller = top && scrollerOf(top);
    if (!top || !scroller || !laidOut(top)) return;
    const { lo, hi, count, heightOf, memory } = latest.current;
    const first = marks.current.get(lo);
    if (first) memory.place = { group: lo, top: topOf(first) };
    const zoom = docZoomFactor(top);
    const box = scroller.getBoundingClientRect();
    // Rectangles inside the zoomed document come in its own pixels.
    const view = { top: box.top / zoom, bottom: box.bottom / zoom };
    const margin = Math.max(200, view.bottom - view.top);
    const bottom = bottomGap.current;
    const mountedTop = (g: number) => {
      if (g >= lo && g <= hi) return placeOf(g);
      return g === hi + 1 && bottom ? topOf(bottom) : undefined;
    };
    const plan = planLazyRun(count, topOf(top), heightOf, view, margin, mountedTop);
    if (!plan) return;
    const keep = plan.first >= lo && plan.last <= hi && plan.first - lo <= SLACK && hi - plan.last <= SLACK;
    if (keep) return;
    // The run's end in view (a jump to the end): the end stays where it shows. Kept by the group at the top, it went
    // out of sight whenever the last groups were taller than guessed.
    const end = placeOf(RUN_END) ?? Number.POSITIVE_INFINITY;
    const anchorOf = (p: LazyRunPlan) => (p.last === count - 1 && end <= view.bottom + 1 ? { group: RUN_END, top: end } : p.anchor);
    const near = all ? null : planLazyRun(count, topOf(top), heightOf, view, 0, mountedTop);
    if (near) {
      // Measured, not guessed: the groups mounted may cover the viewport though a guessed one seems to reach into it.
      const mark = marks.current.get(lo);
      const covered = !!mark && !!bottom && topOf(mark) <= view.top && topOf(bottom) >= view.bottom;
      if (!covered && (near.first < lo || near.last > hi)) {
        anchor.current = anchorOf(near);
        ask([near.first, near.last]);
        if (!later.current) {
          later.current = true;
          void nextFrame().then(() => {
            later.current = false;
            if (!pinned.current) update(true);
          });
        }
        return;
      }
      // The margin comes with the update already waiting.
      if (later.current) return;
    }
    anchor.current = anchorOf(plan);
    ask([plan.first, plan.last]);
  };

  // After every render: measure the mounted groups, hold the reader's place, and check the mounted range still fits.
  const told = useRef('');
  useLayoutEffect(() => {
    // The range asked for is in (laid out or not: a folded section's run plans again once shown).
    if (asked.current === range) asked.current = null;
    const top = topGap.current;
    if (!laidOut(top)) return;
    if (told.current !== `${lo}:${hi}`) {
      told.current = `${lo}:${hi}`;
      top.dispatchEvent(new Event(LAZY_RUN_EVENT, { bubbles: true }));
    }
    for (let g = lo; g <= hi; g++) {
      const a = marks.current.get(g);
      const b = marks.current.get(g + 1) ?? bottomGap.current;
      if (a && b) heights[g] = Math.max(0, topOf(b) - topOf(a));
    }
    // The range asked for is not in yet: the place is kept for it.
    if (asked.current) return;
    // A new rendering of the document (an edit, a reload) shows its blocks where the last one left them.
    if (shownData.current !== data) {
      shownData.current = data;
      anchor.current ??= memory.place ?? null;
    }
    const place = anchor.current;
    anchor.current = null;
    // The guess per character changed much: size the spacers anew, keeping the first mounted group in place.
    const guess = pxPerChar(heights, chars);
    if (!place && Math.abs(guess - perChar) > perChar * 0.05) {
      const mark = marks.current.get(lo);
      if (mark) anchor.current = { group: lo, top: topOf(mark) };
      setTick((t) => t + 1);
      return;
    }
    const now = place ? placeOf(place.group) : undefined;
    const scroller = scrollerOf(top);
    if (place && now !== undefined && scroller) {
      const moved = now - place.top;
      if (Math.abs(moved) >= 1) scroller.scrollTop += moved * docZoomFactor(top);
    }
    if (!pinned.current) update();
  });

  useLayoutEffect(() => {
    const top = topGap.current;
    const scroller = top && scrollerOf(top);
    if (!scroller) return;
    const onChange = () => {
      pinned.current = false;
      update();
    };
    scroller.addEventListener('scroll', onChange, { passive: true });
    window.addEventListener('resize', onChange);
    return () => {
      scroller.removeEventListener('scroll', onChange);
      window.removeEventListener('resize', onChange);
    };
  }, []);

  // Only the mounted groups keep their elements: a long read through the document does not pile them up.
  for (const g of compiled.keys()) if (g < lo || g > hi) compiled.delete(g);
  const groups: ReactNode[] = [];
  for (let g = lo; g <= hi && count > 0; g++) {
    let content = compiled.get(g);
    if (content === undefined) {
      content = compile({ type: 'root', children: blocks.slice(starts[g], starts[g + 1] ?? blocks.length) });
      compiled.set(g, content);
    }
    groups.push(
      <Fragment key={g}>
        <div
          data-run-mark=""
          aria-hidden="true"
          ref={(el) => {
            if (!el) return;
            marks.current.set(g, el);
            return () => {
              if (marks.current.get(g) === el) marks.current.delete(g);
            };
          }}
        />
        {content}
      </Fragment>,
    );
  }
  // The source range each spacer stands for: a selection across one covers it.
  const span = (from: number, to: number) => {
    const a = from < to ? startOf(blocks[from]) : -1;
    const b = from < to ? endOf(blocks[to - 1]) : -1;
    return a >= 0 && b >= a ? `${a}:${b}` : undefined;
  };
  return (
    <>
      <div
        ref={(el) => {
          topGap.current = el;
          if (el) {
            hiddenByGap.set(el, () => hidden(true));
            mountByGap.set(el, () => mountFirstHidden(true));
            revealByGap.set(el, revealAt);
          }
        }}
        data-run-gap=""
        data-run-range={span(0, starts[lo] ?? blocks.length)}
        aria-hidden="true"
        style={{ height: above }}
      />
      {/* Windowed already: a run's groups never wait for the document's stages. */}
      <StageLimitContext.Provider value={null}>{groups}</StageLimitContext.Provider>
      <div
        ref={(el) => {
          bottomGap.current = el;
          if (el) {
            hiddenByGap.set(el, () => hidden(false));
            mountByGap.set(el, () => mountFirstHidden(false));
            revealByGap.set(el, revealAt);
          }
        }}
        data-run-gap=""
        data-run-range={span(starts[hi + 1] ?? blocks.length, blocks.length)}
        aria-hidden="true"
        style={{ height: below }}
      />
    </>
  );
}
