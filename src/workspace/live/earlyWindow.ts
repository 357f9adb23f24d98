/**
 * The window's start: the window `main` reads the saved session, moves and sizes its window as saved, and every main
 * window shows itself. The main page begins it from its first lines (`startWindowEarly`), so the window is on screen
 * while the page builds; the session restore then takes the session and the shown window over.
 */
import { currentWindow } from '../../common/bridge';
import { configFiles, parseJsonObject, readConfigFile } from '../../common/config';
import { isObject } from '../../common/settings';

export const SESSION_FILE = configFiles.session;

/** The last normal (neither maximized nor minimized) geometry, physical px. */
export interface Geometry {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A monitor's area, physical px. */
export interface MonitorArea {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** The monitor the page runs on, physical px (the page sees only its own screen). */
export function screenMonitors(): MonitorArea[] {
  const s = window.screen as Screen & { availLeft?: number; availTop?: number };
  const scale = window.devicePixelRatio || 1;
  if (!s || !(s.width > 0) || !(s.height > 0)) return [];
  return [{ x: (s.availLeft ?? 0) * scale, y: (s.availTop ?? 0) * scale, width: s.width * scale, height: s.height * scale }];
}

/**
 * Window geometry first: the saved place (when it lies on a monitor), size and maximized state; then show.
 * @returns the geometry set, to remember as the window's last normal one; null when none was saved
 */
async function restoreWindow(saved: Record<string, unknown>, monitors: () => MonitorArea[]): Promise<Geometry | null> {
  let geometry: Geometry | null = null;
  const win = currentWindow();
  const x = num(saved.x);
  const y = num(saved.y);
  const w = num(saved.w);
  const h = num(saved.h);
  if (w !== null && h !== null && w >= 320 && h >= 240) {
    let areas: MonitorArea[] = [];
    try {
      areas = monitors();
    } catch {
      areas = [];
    }
    if (x !== null && y !== null) {
      const px = x + 40;
      const py = y + 20;
      if (areas.some((m) => px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height)) {
        await win.setPosition(x, y).catch(() => undefined);
      }
    }
    await win.setSize(w, h).catch(() => undefined);
    geometry = { x: x ?? 0, y: y ?? 0, w, h };
  }
  if (saved.maximized === true) await win.maximize().catch(() => undefined);
  await win.show().catch(() => undefined);
  await win.setFocus().catch(() => undefined);
  return geometry;
}

/**
 * The window's start: the saved session (an empty object when there is none or it is not this window's to read) and
 * the window shown, with the geometry it was given.
 */
export interface WindowStart {
  session: Promise<Record<string, unknown>>;
  shown: Promise<Geometry | null>;
}

/** The start begun by `startWindowEarly`, until the session restore takes it. */
let early: WindowStart | null = null;

/**
 * Reads the session (window `main` only) and shows the window as saved.
 * @param monitors the monitors' areas (default: the page's screen)
 */
export function startWindow(monitors: () => MonitorArea[] = screenMonitors): WindowStart {
  const session: Promise<Record<string, unknown>> =
    currentWindow().label === 'main' ? readConfigFile(SESSION_FILE).then(parseJsonObject, () => ({})) : Promise.resolve({});
  return { session, shown: session.then((data) => restoreWindow(isObject(data.window) ? data.window : {}, monitors)) };
}

/** Begins the window's start ahead of the page's first render. */
export function startWindowEarly(): void {
  early = startWindow();
}

/** The start begun ahead, once; null when none was. */
export function takeWindowStart(): WindowStart | null {
  const taken = early;
  early = null;
  return taken;
}
