/**
 * The hover tip of a clipped table cell: a body cell whose content is wider than the cell, or whose clamped long
 * text holds more lines than it shows, shows its whole text below it.
 */
import { useEffect } from 'react';
import { useDelayedTip } from '../notices/hint';

/** Room kept for the tip at the window's right edge. */
const TIP_ROOM = 500;

interface CellTip {
  text: string;
  x: number;
  y: number;
}

/** The tip of a body cell of a document table under the pointer, or null when the cell shows all of itself. */
export function cellTipFor(target: Element): CellTip | null {
  const cell = target.closest('td');
  if (!cell || !cell.closest('article.doc table') || cell.closest('.editing, [contenteditable="true"]')) return null;
  const clamp = cell.querySelector('[data-clamp]');
  const clipped = cell.scrollWidth > cell.clientWidth + 1 || (!!clamp && clamp.scrollHeight > clamp.clientHeight + 1);
  if (!clipped) return null;
  const r = cell.getBoundingClientRect();
  return { text: (cell.textContent ?? '').trim(), x: Math.min(r.left, window.innerWidth - TIP_ROOM), y: r.bottom + 2 };
}

/** The window's clipped-cell tip: mount once. */
export function CellTips() {
  const [tip, show, hide] = useDelayedTip<CellTip>();
  useEffect(() => {
    const over = (e: MouseEvent) => {
      const fields = e.target instanceof Element ? cellTipFor(e.target) : null;
      if (fields) show(fields);
      else hide();
    };
    document.addEventListener('mouseover', over);
    return () => document.removeEventListener('mouseover', over);
  }, [show, hide]);
  if (!tip) return null;
  return (
    <div className="tip tip-cell" data-side="bottom" data-state={tip.state} style={{ position: 'fixed', left: tip.x, top: tip.y, pointerEvents: 'none' }}>
      {tip.text}
    </div>
  );
}
