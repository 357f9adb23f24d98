/**
 * The geometry of the diagram frame: how large the frame is, how the drawing is scaled and placed in it, zooming
 * about a point and resizing by the grip. Pure functions over document pixels.
 */

export interface Size {
  w: number;
  h: number;
}

/** Zoomed state: scale and the drawing's offset in the frame. Absent: the drawing is fitted. */
export interface ZoomState {
  scale: number;
  x: number;
  y: number;
}

export const MIN_FRAME: Size = { w: 300, h: 100 };
export const DEFAULT_MAX_WIDTH = 1000;
export const DEFAULT_HEIGHT_SHARE = 0.6;
export const PAD = 32;
export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 4;
export const WHEEL_STEP = 1.1;
export const BUTTON_STEP = 1.25;
export const DRAG_THRESHOLD = 3;

export interface FrameInput {
  /** The drawing's own size; null while there is none. */
  natural: Size | null;
  /** The dragged size, else the stored one, else null. */
  source: Size | null;
  /** Width the chart block offers (0 until measured). */
  available: number;
  /** Height of a frame without a stored size. */
  defaultHeight: number;
  zoom: ZoomState | null;
}

export interface FrameLayout {
  width: number;
  height: number;
  /** Scale that fits the drawing (never above 1). */
  fit: number;
  scale: number;
  drawW: number;
  drawH: number;
  x: number;
  y: number;
  pannable: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The frame's size, the drawing's scale and its place; see the diagram frame's sizing rules. */
export function frameLayout({ natural, source, available, defaultHeight, zoom }: FrameInput): FrameLayout {
  const maxW = Math.min(source ? source.w : DEFAULT_MAX_WIDTH, available);
  const maxH = source ? source.h : defaultHeight;
  const fit =
    natural && maxW > 0
      ? Math.min(1, Math.max(1, maxW - 2 * PAD) / natural.w, Math.max(1, maxH - 2 * PAD) / natural.h)
      : 1;
  const scale = zoom ? zoom.scale : fit;
  const drawW = natural ? natural.w * scale : 0;
  const drawH = natural ? natural.h * scale : 0;
  const width = source ? maxW : natural ? Math.min(maxW, natural.w * fit + 2 * PAD) : maxW;
  const height = source ? source.h : natural ? Math.min(maxH, natural.h * fit + 2 * PAD) : 0;
  const place = (frame: number, draw: number, offset: number | undefined) =>
    draw <= frame ? (frame - draw) / 2 : clamp(offset ?? 0, frame / 2 - draw, frame / 2);
  return {
    width,
    height,
    fit,
    scale,
    drawW,
    drawH,
    x: place(width, drawW, zoom?.x),
    y: place(height, drawH, zoom?.y),
    pannable: !!natural && (drawW > width + 0.5 || drawH > height + 0.5),
  };
}

/**
 * Zooms by a factor about a point of the frame, keeping that point of the drawing under it.
 * @param shown the layout as shown now (its scale and offset are the starting point)
 */
export function zoomAbout(shown: FrameLayout, factor: number, point: { x: number; y: number }): ZoomState {
  const scale = clamp(shown.scale * factor, ZOOM_MIN, ZOOM_MAX);
  return {
    scale,
    x: point.x - ((point.x - shown.x) / shown.scale) * scale,
    y: point.y - ((point.y - shown.y) / shown.scale) * scale,
  };
}

/** The frame size while the grip is dragged by (dx, dy) from a start size. */
export function gripSize(start: Size, dx: number, dy: number, available: number): Size {
  return { w: clamp(start.w + dx, MIN_FRAME.w, Math.max(MIN_FRAME.w, available)), h: Math.max(MIN_FRAME.h, start.h + dy) };
}

/** The size to store when a grip drag ends: rounded, or null when it rounds to the start size. */
export function gripResult(start: Size, dragged: Size | null): Size | null {
  if (!dragged) return null;
  const w = Math.round(dragged.w);
  const h = Math.round(dragged.h);
  return w !== Math.round(start.w) || h !== Math.round(start.h) ? { w, h } : null;
}

/** The zoom of the rendered document holding an element (inline `zoom` of the nearest `.doc`), else 1. */
export function zoomFactorOf(element: Element | null | undefined): number {
  const doc = element?.closest<HTMLElement>('.doc');
  const zoom = doc ? Number.parseFloat(doc.style.zoom) : Number.NaN;
  return zoom > 0 ? zoom : 1;
}
