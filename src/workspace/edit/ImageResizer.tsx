/**
 * The frame around a selected image: four corner handles that drag its width, a width field and the button back
 * to the natural size. Widths are in document pixels (the image's own layout width), whatever the zoom.
 */
import { useEffect, useRef, useState } from 'react';
import { translate } from '../../common/i18n';
import { docZoomFactor, windowScale } from '../../render';

/** The smallest width a resize writes, in document pixels. */
export const MIN_IMAGE_WIDTH = 16;

/** A client rectangle of something inside a document in window pixels. */
export function windowRect(r: DOMRect, el: Element): { left: number; top: number; width: number; height: number; bottom: number } {
  const z = windowScale(el);
  return { left: r.left * z, top: r.top * z, width: r.width * z, height: r.height * z, bottom: r.bottom * z };
}

/** A typed width as a whole number of at least the minimum, or null when it is not one. */
export function parseWidth(text: string): number | null {
  const t = text.trim();
  if (!/^\d{1,6}$/.test(t)) return null;
  const n = Number(t);
  return n >= MIN_IMAGE_WIDTH ? n : null;
}

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
  /** The image's width in document pixels. */
  docWidth: number;
}

const CORNERS = ['nw', 'ne', 'sw', 'se'] as const;

export function ImageResizer(props: {
  resolveImg: () => HTMLImageElement | null;
  onCommit: (width: number | null) => void;
  onClose: () => void;
}) {
  const { resolveImg, onCommit, onClose } = props;
  const [box, setBox] = useState<Box | null>(null);
  const [field, setField] = useState<string | null>(null);
  const drag = useRef<{ img: HTMLImageElement; x: number; w0: number; z: number; dir: 1 | -1; w: number } | null>(null);
  const fieldRef = useRef<HTMLInputElement>(null);

  // The frame follows the image (scrolling, re-rendering); an image that is gone closes it.
  useEffect(() => {
    let frame = 0;
    let last = '';
    const follow = () => {
      const img = resolveImg();
      if (!img) return onClose();
      const r = windowRect(img.getBoundingClientRect(), img);
      const next: Box = { left: r.left, top: r.top, width: r.width, height: r.height, docWidth: Math.round(img.offsetWidth) };
      const key = JSON.stringify(next);
      if (key !== last) {
        last = key;
        setBox(next);
      }
      frame = requestAnimationFrame(follow);
    };
    follow();
    return () => cancelAnimationFrame(frame);
  }, [resolveImg, onClose]);

  useEffect(() => {
    const move = (e: MouseEvent) => {
      const d = drag.current;
      if (!d) return;
      e.preventDefault();
      d.w = Math.max(MIN_IMAGE_WIDTH, Math.round(d.w0 + (d.dir * (e.clientX - d.x)) / d.z));
      d.img.style.width = `${d.w}px`;
      d.img.style.height = 'auto';
    };
    const up = () => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      if (d.w !== d.w0) onCommit(d.w);
      else {
        d.img.style.width = '';
        d.img.style.height = '';
      }
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
    return () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
  }, [onCommit]);

  if (!box) return null;
  const shown = String(box.docWidth);
  const commitField = () => {
    const value = field;
    setField(null);
    if (value === null) return;
    const w = parseWidth(value);
    if (w !== null && String(w) !== shown) onCommit(w);
  };

  return (
    <div data-edit-ui="" data-img-resizer="" className="img-resizer">
      <div className="img-frame" style={{ left: box.left, top: box.top, width: box.width, height: box.height }}>
        {CORNERS.map((c) => (
          <span
            key={c}
            data-img-handle={c}
            className={`img-handle img-handle-${c}`}
            onMouseDown={(e) => {
              const img = resolveImg();
              if (!img || e.button !== 0) return;
              e.preventDefault();
              const w0 = Math.round(img.offsetWidth);
              drag.current = { img, x: e.clientX, w0, z: docZoomFactor(img), dir: c.endsWith('e') ? 1 : -1, w: w0 };
            }}
          />
        ))}
      </div>
      <div className="img-size fmt-bar" style={{ left: box.left, top: box.top + box.height + 6 }}>
        <label className="flex items-center gap-1 px-1 text-xs">
          {translate('common.width')}
          <input
            ref={fieldRef}
            data-img-width=""
            className="link-input img-width-input"
            inputMode="numeric"
            value={field ?? shown}
            onFocus={(e) => e.currentTarget.select()}
            onChange={(e) => setField(e.target.value)}
            onBlur={commitField}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                commitField();
              } else if (e.key === 'Escape') {
                e.preventDefault();
                setField(null);
                onClose();
              }
            }}
          />
          px
        </label>
        <button type="button" className="fmt-btn px-2" data-img-original="" onClick={() => onCommit(null)}>
          {translate('edit.originalSize')}
        </button>
      </div>
    </div>
  );
}
