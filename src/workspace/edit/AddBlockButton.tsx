/**
 * The "+" button between blocks: it follows the pointer to the nearest gap between top-level blocks (or list
 * items) of the document and starts a new block there.
 */
import { useEffect, useRef, useState } from 'react';
import { translate } from '../../common/i18n';
import { docZoomFactor } from '../../render';

/** A place between blocks: its window height and the key of the block a new one goes before (null: the end). */
export interface Gap {
  y: number;
  key: string | null;
}

/** Farthest the pointer may be from a gap for the button to show. */
export const GAP_REACH_PX = 14;
const SIZE_PX = 18;

const shown = (el: Element): boolean => (el as HTMLElement).offsetParent !== null;

/** The gaps of a document: above the first block, between neighbours (also list items), below the last. */
export function blockGaps(doc: HTMLElement): Gap[] {
  const all = Array.from(doc.querySelectorAll<HTMLElement>('[data-blockpos]'));
  const top = all.filter((el) => shown(el) && !el.parentElement?.closest('[data-blockpos]'));
  if (top.length === 0) {
    const last = doc.lastElementChild;
    if (last) return [{ y: last.getBoundingClientRect().bottom + 2, key: null }];
    const pad = Number.parseFloat(getComputedStyle(doc).paddingTop) || 0;
    return [{ y: doc.getBoundingClientRect().top + (pad + 10) * docZoomFactor(doc), key: null }];
  }
  const gaps: Gap[] = [];
  const between = (blocks: HTMLElement[]) => {
    for (let i = 1; i < blocks.length; i++) {
      const y = (blocks[i - 1].getBoundingClientRect().bottom + blocks[i].getBoundingClientRect().top) / 2;
      gaps.push({ y, key: blocks[i].getAttribute('data-blockpos') });
    }
  };
  gaps.push({ y: top[0].getBoundingClientRect().top - 2, key: top[0].getAttribute('data-blockpos') });
  between(top);
  gaps.push({ y: top[top.length - 1].getBoundingClientRect().bottom + 2, key: null });
  for (const list of top.filter((el) => /^(UL|OL)$/.test(el.tagName))) {
    between(Array.from(list.children).filter((li): li is HTMLElement => li.hasAttribute('data-blockpos') && shown(li)));
  }
  return gaps;
}

/** The gap nearest a height (the first of equals), or null when none lies within reach. */
export function nearestGap(gaps: readonly Gap[], y: number): Gap | null {
  let best: Gap | null = null;
  for (const g of gaps) if (!best || Math.abs(g.y - y) < Math.abs(best.y - y)) best = g;
  return best && Math.abs(best.y - y) <= GAP_REACH_PX ? best : null;
}

/**
 * The button of one view's document.
 * @param enabled no session or re-target, no version shown, the tab has a source and is unlocked
 * @param onInsert starts a new block before the key (null: at the end)
 */
export function AddBlockButton(props: { enabled: boolean; onInsert: (viewId: number, key: string | null) => void }) {
  const anchor = useRef<HTMLSpanElement>(null);
  const [at, setAt] = useState<{ x: number; y: number; key: string | null } | null>(null);
  const enabled = useRef(props.enabled);
  enabled.current = props.enabled;

  useEffect(() => {
    const area = anchor.current?.closest<HTMLElement>('.doc-scroll');
    if (!area) return;
    let frame = 0;
    let last: MouseEvent | null = null;
    const place = () => {
      frame = 0;
      const doc = area.querySelector<HTMLElement>('article.doc');
      if (!last || !doc || !enabled.current) return setAt(null);
      const gap = nearestGap(blockGaps(doc), last.clientY);
      setAt(gap ? { x: doc.getBoundingClientRect().left + 2, y: gap.y, key: gap.key } : null);
    };
    const move = (e: MouseEvent) => {
      last = e;
      if (!frame) frame = requestAnimationFrame(place);
    };
    const leave = (e: MouseEvent) => {
      if (e.relatedTarget instanceof Element && e.relatedTarget.closest('[data-edit-ui]')) return;
      setAt(null);
    };
    const hide = () => setAt(null);
    area.addEventListener('mousemove', move);
    area.addEventListener('mouseleave', leave);
    area.addEventListener('scroll', hide);
    return () => {
      cancelAnimationFrame(frame);
      area.removeEventListener('mousemove', move);
      area.removeEventListener('mouseleave', leave);
      area.removeEventListener('scroll', hide);
    };
  }, []);

  useEffect(() => {
    if (!props.enabled) setAt(null);
  }, [props.enabled]);

  const viewId = () => Number(anchor.current?.closest('[data-view-id]')?.getAttribute('data-view-id'));
  return (
    <span ref={anchor} data-add-block-anchor="">
      {at && props.enabled ? (
        <button
          type="button"
          data-edit-ui=""
          data-add-block=""
          aria-label={translate('edit.addBlock')}
          title={translate('edit.addBlock')}
          className="fixed z-20 flex items-center justify-center rounded-full border border-(--doc-border,currentColor) bg-(--doc-bg) text-xs leading-none opacity-80 hover:opacity-100"
          style={{ left: at.x, top: at.y - SIZE_PX / 2, width: SIZE_PX, height: SIZE_PX }}
          onMouseLeave={() => setAt(null)}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            const key = at.key;
            setAt(null);
            props.onInsert(viewId(), key);
          }}
        >
          +
        </button>
      ) : null}
    </span>
  );
}
