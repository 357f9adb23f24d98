/**
 * The table-of-contents panel: the document's headings down to the chosen depth, the entry the reader is at, jumps
 * (opening collapsed sections on the way) with a short underline on the reached heading, arrow keys and the depth
 * track.
 */
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent,
  type RefObject,
} from 'react';
import { flushSync } from 'react-dom';
import { X } from 'lucide-react';
import { translate } from '../../common/i18n';
import { docZoomFactor, LAZY_RUN_EVENT } from '../../render';
import type { Tab } from '../model';
import {
  activeEntry,
  depthAt,
  depthPercent,
  hidingSections,
  highlightWidth,
  jumpTarget,
  keyStep,
  tocEntries,
  TOC_DEPTH_MAX,
  TOC_DEPTH_MIN,
  TOC_HL_MS,
  TOC_SCROLL_WAIT_MS,
  type TocEntry,
} from './toc';

export interface TocPanelProps {
  tab: Tab;
  /** The document column's scroll area. */
  scrollRef: RefObject<HTMLElement | null>;
  depth: number;
  onDepth: (depth: number) => void;
  onClose: () => void;
  collapsedSet: ReadonlySet<string>;
  onToggleSection: (path: string, id: string) => void;
}

/** Lists up to this long draw every row; a longer one only the rows near the view. */
const TOC_ROWS_AT_ONCE = 500;

/** A row's height (the style sheet's `.toc-row`), pixels. */
const TOC_ROW_PX = 30;

const isEditable = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA'].includes(target.tagName));


/** Takes a heading's underline off, leaving the heading as rendered (a later rendering may keep its element). */
function unmark(heading: HTMLElement): void {
  heading.removeAttribute('data-toc-hl');
  heading.style.removeProperty('--toc-hl-w');
  if (!heading.getAttribute('style')) heading.removeAttribute('style');
}

/** Underlines a heading for a moment; an earlier underline in the area goes first. */
function highlight(heading: HTMLElement, area: HTMLElement): void {
  for (const old of area.querySelectorAll<HTMLElement>('[data-toc-hl]')) unmark(old);
  heading.style.setProperty('--toc-hl-w', `${highlightWidth(heading, area, docZoomFactor(heading))}px`);
  heading.setAttribute('data-toc-hl', '');
  const clear = () => unmark(heading);
  getComputedStyle(heading).getPropertyValue('animation-name');
  const animations = typeof heading.getAnimations === 'function' ? heading.getAnimations({ subtree: true }) : [];
  if (animations.length > 0) void Promise.allSettled(animations.map((a) => a.finished)).then(clear);
  else setTimeout(clear, TOC_HL_MS);
}

export function TocPanel({ tab, scrollRef, depth, onDepth, onClose, collapsedSet, onToggleSection }: TocPanelProps) {
  const [entries, setEntries] = useState<TocEntry[]>([]);
  const [active, setActive] = useState(-1);
  const list = useRef<HTMLDivElement>(null);
  const lastKey = useRef<{ index: number; t: number } | null>(null);
  const latest = useRef({ entries, active, tab, onToggleSection, depth });
  latest.current = { entries, active, tab, onToggleSection, depth };

  // The entries follow every new rendering, collapsed set and depth.
  useLayoutEffect(() => {
    const area = scrollRef.current;
    setEntries(tocEntries(area?.querySelector('.doc'), depth));
  }, [scrollRef, tab.path, tab.seq, collapsedSet, depth]);

  // A long document mounts other parts as it scrolls: the entries follow.
  useEffect(() => {
    const area = scrollRef.current;
    if (!area) return;
    const refresh = () => setEntries(tocEntries(area.querySelector('.doc'), latest.current.depth));
    area.addEventListener(LAZY_RUN_EVENT, refresh);
    return () => area.removeEventListener(LAZY_RUN_EVENT, refresh);
  }, [scrollRef]);

  // The heading of the last jump and the scroll position it went to: once there, it is the active entry even
  // when the document ends too soon to bring it up to the reading line, until the view scrolls elsewhere.
  const jumped = useRef<{ el: Element; top: number; reached: boolean } | null>(null);

  // The active entry follows the scroll position.
  useEffect(() => {
    const area = scrollRef.current;
    if (!area) return;
    const update = () => {
      const list = latest.current.entries;
      const pin = jumped.current;
      if (pin && Math.abs(area.scrollTop - pin.top) <= 1 && list.some((e) => e.el === pin.el)) {
        pin.reached = true;
        return setActive(list.findIndex((e) => e.el === pin.el));
      }
      if (pin?.reached) jumped.current = null;
      setActive(activeEntry(list, area));
    };
    update();
    area.addEventListener('scroll', update, { passive: true });
    return () => area.removeEventListener('scroll', update);
  }, [scrollRef, entries]);

  // A long list draws only the rows near the panel's view (rows are all one height).
  const long = entries.length > TOC_ROWS_AT_ONCE;
  const [rows, setRows] = useState<readonly [number, number]>([0, TOC_ROWS_AT_ONCE]);
  useLayoutEffect(() => {
    const pane = list.current?.closest<HTMLElement>('[data-rail-panel]');
    if (!long || !pane || !list.current) return;
    const place = () => {
      const top = pane.scrollTop - (list.current?.offsetTop ?? 0);
      const first = Math.max(0, Math.floor(top / TOC_ROW_PX) - 20);
      const last = Math.min(entries.length, Math.ceil((top + pane.clientHeight) / TOC_ROW_PX) + 20);
      setRows((r) => (r[0] === first && r[1] === last ? r : [first, last]));
    };
    place();
    pane.addEventListener('scroll', place, { passive: true });
    return () => pane.removeEventListener('scroll', place);
  }, [long, entries]);

  useEffect(() => {
    const pane = list.current?.closest<HTMLElement>('[data-rail-panel]');
    if (long && pane && list.current && active >= 0) {
      // The active row may not be drawn: bring its place into view.
      const top = list.current.offsetTop + active * TOC_ROW_PX;
      if (top < pane.scrollTop) pane.scrollTop = top;
      else if (top + TOC_ROW_PX > pane.scrollTop + pane.clientHeight) pane.scrollTop = top + TOC_ROW_PX - pane.clientHeight;
      return;
    }
    const row = list.current?.querySelector<HTMLElement>('[data-on]');
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [active, long]);
  const [first, last] = long ? [Math.min(rows[0], entries.length), Math.min(rows[1], entries.length)] : [0, entries.length];

  const jump = useCallback(
    (k: number) => {
      const area = scrollRef.current;
      const entry = latest.current.entries[k];
      if (!area || !entry) return;
      const mounted = !!entry.el?.isConnected;
      const el = mounted ? entry.el : (entry.reveal?.() ?? null);
      if (!el) return;
      const hidden = hidingSections(el);
      if (hidden.length > 0) {
        const { tab: t, onToggleSection: toggle } = latest.current;
        // Synchronously, so the heading is laid out before it is measured.
        flushSync(() => {
          for (const id of hidden) toggle(t.path, id);
        });
      }
      const target = jumpTarget(el, area);
      const reach = Math.min(target, Math.max(0, area.scrollHeight - area.clientHeight));
      jumped.current = { el, top: reach, reached: false };
      if (Math.abs(area.scrollTop - reach) <= 1) {
        jumped.current.reached = true;
        setActive(latest.current.entries.findIndex((e) => e.el === el));
        highlight(el, area);
        return;
      }
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        area.removeEventListener('scrollend', finish);
        clearTimeout(timer);
        highlight(el, area);
      };
      area.addEventListener('scrollend', finish);
      const timer = setTimeout(finish, TOC_SCROLL_WAIT_MS);
      // A heading just mounted from a long document's unmounted part goes there at once: the part around it
      // follows the scroll position, and a smooth scroll would pass through parts that are not mounted.
      if (typeof area.scrollTo === 'function') area.scrollTo({ top: target, behavior: mounted ? 'smooth' : 'instant' });
      else area.scrollTop = target;
    },
    [scrollRef],
  );

  // Arrow keys anywhere in the window step through the entries while the panel shows.
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
      if (e.ctrlKey || e.metaKey || e.altKey || isEditable(e.target)) return;
      const { entries: list, active: current } = latest.current;
      if (list.length === 0) return;
      e.preventDefault();
      const now = performance.now();
      const index = keyStep(list.length, current, e.key === 'ArrowDown' ? 1 : -1, now, lastKey.current);
      lastKey.current = { index, t: now };
      jump(index);
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [jump]);

  const dragging = useRef(false);
  const pick = (e: PointerEvent<HTMLDivElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    const next = depthAt(e.clientX, box.left, box.width);
    if (next !== depth) onDepth(next);
  };

  return (
    <div
      data-toc-panel=""
      className="flex min-h-0 flex-col"
      onKeyDown={(e) => {
        if (e.key === 'Enter') e.preventDefault();
      }}
    >
      <div className="vh-hd">
        <div
          role="slider"
          tabIndex={0}
          aria-label={translate('doc.depth')}
          aria-valuemin={TOC_DEPTH_MIN}
          aria-valuemax={TOC_DEPTH_MAX}
          aria-valuenow={depth}
          data-toc-depth={depth}
          className="toc-trk cursor-pointer touch-none"
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            e.currentTarget.setPointerCapture?.(e.pointerId);
            dragging.current = true;
            pick(e);
          }}
          onPointerMove={(e) => {
            if (dragging.current) pick(e);
          }}
          onPointerUp={() => (dragging.current = false)}
          onLostPointerCapture={() => (dragging.current = false)}
        >
          <div className="toc-fill" style={{ width: `${depthPercent(depth)}%` }} />
          <div className="toc-knob" style={{ left: `calc(${depthPercent(depth)}% - 3.5px)` }} />
        </div>
        <span className="toc-val">{depth}</span>
        <span className="flex-1" />
        <button type="button" className="vh-x" aria-label={translate('common.close')} onClick={onClose}>
          <X />
        </button>
      </div>
      <div ref={list} className="flex flex-col">
        {entries.length === 0 ? (
          <p className="text-sm text-(--set-dim)">{translate('doc.noHeadings')}</p>
        ) : (
          <>
            {first > 0 ? <div aria-hidden="true" style={{ height: first * TOC_ROW_PX }} /> : null}
            {entries.slice(first, last).map((entry, k) => {
              const i = first + k;
              return (
                <button
                  key={i}
                  type="button"
                  className="toc-row text-left"
                  data-lv={entry.level}
                  data-on={i === active ? '' : undefined}
                  style={{ '--lv': entry.level } as CSSProperties}
                  onClick={() => jump(i)}
                >
                  {entry.text}
                </button>
              );
            })}
            {last < entries.length ? <div aria-hidden="true" style={{ height: (entries.length - last) * TOC_ROW_PX }} /> : null}
          </>
        )}
      </div>
    </div>
  );
}
