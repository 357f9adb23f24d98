/**
 * Hover tips of a rendered document: a link shows its target (percent-decoded), a missing image its explanation.
 * One document-level listener pair serves every view; the tip opens after the usual delay, at once while another
 * is open.
 */
import { useEffect, type CSSProperties } from 'react';
import { useDelayedTip } from '../notices/hint';

interface TipFields {
  text: string;
  lines?: string[];
  fontSize?: number;
  above: boolean;
  x: number;
  y: number;
}

/** Room kept for the tip at the window's right edge. */
const TIP_ROOM = 440;

function decoded(href: string): string {
  try {
    return decodeURIComponent(href);
  } catch {
    return href;
  }
}

/** The tip of the element under the pointer, or null. */
export function tipFor(target: Element, pointerX: number): TipFields | null {
  const doc = target.closest('article.doc');
  if (!doc) return null;
  const missing = target.closest('img[data-img-missing]');
  const link = missing ? null : target.closest('a[href]');
  const el = missing ?? link;
  if (!el || !doc.contains(el)) return null;
  const rect = el.getBoundingClientRect();
  const above = rect.top > 48;
  const place = { above, x: Math.min(pointerX + 12, window.innerWidth - TIP_ROOM), y: above ? rect.top - 4 : rect.bottom + 6 };
  if (missing) {
    const [text, ...lines] = (missing.getAttribute('data-img-missing') ?? '').split('\n');
    return { text, lines, ...place };
  }
  const style = getComputedStyle(el);
  const zoom = Number.parseFloat((style as CSSStyleDeclaration & { zoom?: string }).zoom ?? '') || 1;
  const size = Number.parseFloat(style.fontSize) || 14;
  return { text: decoded(el.getAttribute('href') ?? ''), fontSize: size * zoom, ...place };
}

/** The window's document hover tip: mount its element once. */
export function DocTips() {
  const [tip, show, hide] = useDelayedTip<TipFields>();
  useEffect(() => {
    const over = (e: MouseEvent) => {
      const target = e.target instanceof Element ? e.target : null;
      const fields = target ? tipFor(target, e.clientX) : null;
      if (fields) show(fields);
      else hide();
    };
    const out = (e: MouseEvent) => {
      if (e.target instanceof Element && e.target.closest('article.doc')) hide();
    };
    document.addEventListener('mouseover', over);
    document.addEventListener('mouseout', out);
    return () => {
      document.removeEventListener('mouseover', over);
      document.removeEventListener('mouseout', out);
    };
  }, [show, hide]);
  if (!tip) return null;
  const style: CSSProperties = {
    position: 'fixed',
    left: tip.x,
    top: tip.y,
    transform: tip.above ? 'translateY(-100%)' : undefined,
    fontSize: tip.fontSize,
    pointerEvents: 'none',
  };
  return (
    <div
      className={`tip ${tip.lines ? 'tip-lines' : 'tip-url'}`}
      data-side={tip.above ? 'top' : 'bottom'}
      data-state={tip.state}
      style={style}
    >
      {tip.lines ? (
        <>
          <div>{tip.text}</div>
          {tip.lines.map((line, i) => (
            <div key={i} className="text-xs opacity-80">
              {line}
            </div>
          ))}
        </>
      ) : (
        tip.text
      )}
    </div>
  );
}
