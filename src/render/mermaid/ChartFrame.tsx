/**
 * The diagram frame: a bounded window onto a drawing that can be zoomed (Ctrl+wheel, two buttons), dragged when
 * larger than the frame, and resized by a grip whose size is stored per document.
 */
import { Minus, Plus } from 'lucide-react';
import { useCallback, useLayoutEffect, useRef, useState, type CSSProperties, type MouseEvent as ReactMouseEvent } from 'react';
import { flushSync } from 'react-dom';
import { translate } from '../../common/i18n';
import { BoundedCache } from './render';
import {
  BUTTON_STEP,
  DEFAULT_HEIGHT_SHARE,
  DRAG_THRESHOLD,
  WHEEL_STEP,
  frameLayout,
  gripResult,
  gripSize,
  zoomAbout,
  zoomFactorOf,
  type Size,
  type ZoomState,
} from './frameSizing';

export interface ChartFrameProps {
  /** SVG markup; empty while the diagram is pending. */
  svg: string;
  /** The stored frame size, or null. */
  frame: Size | null;
  /** Stores a size (null: back to automatic); absent without a document context. */
  onFrame?: (frame: Size | null) => void;
  colors: { bg: string; line: string };
}

/**
 * Mermaid writes a style sheet into each drawing. Shown in the document, every drawing mounted or taken away made the
 * page restyle all its elements (half a second each in a long document): the drawing lives in a shadow tree of its
 * own, whose sheets style nothing else.
 */
const DRAWING_CSS = 'svg{display:block;width:100%;height:100%;max-width:none}';

/** Last size shown per SVG markup, so a re-mounted diagram keeps its place while it measures. */
const sizeMemo = new BoundedCache<Size>();

interface Drag {
  kind: 'pan' | 'grip';
  x: number;
  y: number;
  zoom: number;
  start: ZoomState | Size;
  moved: boolean;
}

function naturalSizeOf(svg: SVGSVGElement | null): Size | null {
  if (!svg) return null;
  const box = svg.viewBox?.baseVal;
  if (box && box.width > 0 && box.height > 0) return { w: box.width, h: box.height };
  const rect = svg.getBoundingClientRect();
  return { w: rect.width || 1, h: rect.height || 1 };
}

export function ChartFrame({ svg, frame, onFrame, colors }: ChartFrameProps) {
  const el = useRef<HTMLDivElement>(null);
  const drawing = useRef<HTMLDivElement>(null);
  const [natural, setNatural] = useState<Size | null>(null);
  const [available, setAvailable] = useState(0);
  const [defaultHeight, setDefaultHeight] = useState(() =>
    typeof window === 'undefined' ? 0 : window.innerHeight * DEFAULT_HEIGHT_SHARE,
  );
  const [zoom, setZoom] = useState<ZoomState | null>(null);
  const [dragged, setDragged] = useState<Size | null>(null);
  const [panning, setPanning] = useState(false);
  const drag = useRef<Drag | null>(null);
  const justDragged = useRef(false);

  // The room the chart block offers, and the default height.
  const measureRoom = useCallback(() => {
    const parent = el.current?.parentElement;
    if (!parent) return;
    const style = getComputedStyle(parent);
    const pad = (Number.parseFloat(style.paddingLeft) || 0) + (Number.parseFloat(style.paddingRight) || 0);
    setAvailable(Math.max(0, parent.clientWidth - pad));
    setDefaultHeight((window.innerHeight * DEFAULT_HEIGHT_SHARE) / zoomFactorOf(parent));
  }, []);

  // A new drawing is measured and fitted. One drawn after the frame was mounted (outside the document's build)
  // takes the room at once too, so the frame is never shown or read at the size of a drawing without its room.
  const mounted = useRef(false);
  useLayoutEffect(() => {
    const host = drawing.current;
    if (!host) return;
    const root = host.shadowRoot ?? host.attachShadow({ mode: 'open' });
    root.innerHTML = svg ? `<style>${DRAWING_CSS}</style>${svg}` : '';
  }, [svg]);
  useLayoutEffect(() => {
    const element = drawing.current?.shadowRoot?.querySelector('svg') ?? null;
    // Mermaid caps the drawing at its own width; the frame scales it instead.
    if (element) element.style.maxWidth = 'none';
    setNatural(svg ? naturalSizeOf(element) : null);
    if (svg && mounted.current) measureRoom();
    mounted.current = true;
    setZoom(null);
  }, [svg, measureRoom]);

  // The room follows the block and the window.
  useLayoutEffect(() => {
    const parent = el.current?.parentElement;
    if (!parent) return;
    const measure = measureRoom;
    window.addEventListener('resize', measure);
    // The observer's first report comes once the page is laid out, before it is painted: measuring there costs
    // nothing, where measuring now would lay out a document still being mounted. The chart is fitted in that frame.
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => flushSync(measure));
    if (observer) observer.observe(parent);
    else measure();
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [measureRoom]);

  const layout = frameLayout({ natural, source: dragged ?? frame, available, defaultHeight, zoom });
  const measured = !!natural && available > 0;
  const explicit: Size | undefined = measured
    ? { w: layout.width, h: layout.height }
    : (sizeMemo.get(svg) ?? (natural ? { w: layout.width, h: layout.height } : undefined));

  useLayoutEffect(() => {
    if (measured && svg) sizeMemo.set(svg, { w: layout.width, h: layout.height });
  });

  const latest = useRef({ layout, natural, available, onFrame });
  latest.current = { layout, natural, available, onFrame };

  // Ctrl+wheel zooms the drawing about the pointer instead of the document; needs a non-passive listener.
  useLayoutEffect(() => {
    const node = el.current;
    if (!node) return;
    const wheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      e.stopPropagation();
      const { natural: nat, layout: shown } = latest.current;
      if (!nat || e.deltaY === 0) return;
      const rect = node.getBoundingClientRect();
      const f = zoomFactorOf(node);
      const point = { x: (e.clientX - rect.left) / f, y: (e.clientY - rect.top) / f };
      setZoom(zoomAbout(shown, e.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP, point));
    };
    node.addEventListener('wheel', wheel, { passive: false });
    return () => node.removeEventListener('wheel', wheel);
  }, []);

  const zoomButton = (factor: number) => {
    if (!natural) return;
    setZoom(zoomAbout(layout, factor, { x: layout.width / 2, y: layout.height / 2 }));
  };

  // Mouse events with page-level move and release listeners: WebKitGTK does not report every press as a
  // pointerdown, and the page listeners keep the drag while the pointer leaves the frame.
  const down = (e: ReactMouseEvent<HTMLDivElement>) => {
    const target = e.target as Element;
    if (e.button !== 0 || !natural || target.closest('[data-chart-ctl]')) return;
    const onGrip = !!target.closest('[data-chart-grip]');
    if (!onGrip && !layout.pannable) return;
    e.preventDefault();
    const start: Drag = {
      kind: onGrip ? 'grip' : 'pan',
      x: e.clientX,
      y: e.clientY,
      zoom: zoomFactorOf(el.current),
      start: onGrip ? { w: layout.width, h: layout.height } : { scale: layout.scale, x: layout.x, y: layout.y },
      moved: false,
    };
    drag.current = start;
    if (!onGrip) setPanning(true);
    let size: Size | null = null;
    const move = (m: MouseEvent) => {
      const d = drag.current;
      if (!d) return;
      const dx = (m.clientX - d.x) / d.zoom;
      const dy = (m.clientY - d.y) / d.zoom;
      if (!d.moved && Math.hypot(dx, dy) <= DRAG_THRESHOLD) return;
      d.moved = true;
      justDragged.current = true;
      if (d.kind === 'pan') {
        const s = d.start as ZoomState;
        setZoom({ scale: s.scale, x: s.x + dx, y: s.y + dy });
      } else {
        size = gripSize(d.start as Size, dx, dy, latest.current.available);
        setDragged(size);
      }
    };
    const end = () => {
      const d = drag.current;
      drag.current = null;
      document.removeEventListener('mousemove', move, true);
      document.removeEventListener('mouseup', end, true);
      window.removeEventListener('blur', end);
      setPanning(false);
      if (!d) return;
      if (d.moved) setTimeout(() => (justDragged.current = false), 0);
      if (d.kind === 'grip') {
        setDragged(null);
        const stored = d.moved ? gripResult(d.start as Size, size) : null;
        if (stored) latest.current.onFrame?.(stored);
      }
    };
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', end, true);
    window.addEventListener('blur', end);
  };

  const style = {
    '--chart-bg': colors.bg,
    '--chart-line': colors.line,
    width: explicit?.w,
    height: explicit?.h,
    cursor: layout.pannable ? (panning ? 'grabbing' : 'grab') : 'default',
  } as CSSProperties;

  return (
    <div
      ref={el}
      className="chart-view"
      data-ui=""
      data-fit={zoom ? undefined : ''}
      style={style}
      onMouseDown={down}
      onClickCapture={(e) => {
        if (justDragged.current || (e.target as Element).closest('[data-chart-grip]')) {
          justDragged.current = false;
          e.stopPropagation();
          e.preventDefault();
        }
      }}
    >
      <div
        ref={drawing}
        className="chart-svg"
        style={{
          left: layout.x,
          top: layout.y,
          width: layout.drawW || undefined,
          height: layout.drawH || undefined,
        }}
      />
      {natural ? (
        <div className="blk-ctl" data-chart-ctl="" onClick={(e) => e.stopPropagation()}>
          <button type="button" data-chart-zoom="out" aria-label={translate('doc.zoomOut')} onClick={() => zoomButton(1 / BUTTON_STEP)}>
            <Minus className="size-3.5" />
          </button>
          <button type="button" data-chart-zoom="in" aria-label={translate('doc.zoomIn')} onClick={() => zoomButton(BUTTON_STEP)}>
            <Plus className="size-3.5" />
          </button>
        </div>
      ) : null}
      {natural && onFrame ? (
        <span className="chart-grip" data-chart-grip="" onDoubleClick={() => onFrame(null)} />
      ) : null}
    </div>
  );
}
