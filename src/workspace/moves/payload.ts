/**
 * The page-to-page messages of a tab that changes window, checked on arrival: another window's page is a separate
 * program, so anything malformed is dropped here and never reaches the window's state.
 */
import type { UndoLists } from '../edit/undo';
import type { Version } from '../history/versions';

/** The tab fields that travel. */
export interface MovedTab {
  path: string;
  name: string;
  source: string | null;
  saved: string | null;
  dirty: boolean;
  mtime: number | null;
  locked: boolean;
}

/** `tab-move`: one tab with everything this window knows of its document. */
export interface TabMove {
  /** The sender's label: the receipt goes there. */
  from: string;
  viewId: number | null;
  toIndex: number;
  tab: MovedTab;
  versions: Version[];
  hist: UndoLists | null;
  collapsed: string[];
  scroll: number;
}

/** `tab-move-request`: a window asks the owner of a path to send it that tab. */
export interface TabMoveRequest {
  path: string;
  to: string;
  viewId: number;
  toIndex: number;
}

/** `tab-move-ack`: the receiver took the tab (ok) or refused it. */
export interface TabMoveAck {
  path: string;
  ok: boolean;
}

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';
const isPath = (v: unknown): v is string => typeof v === 'string' && v !== '';
const isTextOrNull = (v: unknown): v is string | null => v === null || typeof v === 'string';
const isFinite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isInt = (v: unknown): v is number => Number.isSafeInteger(v);
const texts = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);

/** True for the label of a main window ("main" or "main-" and a number). */
export const isMainLabel = (label: unknown): label is string => typeof label === 'string' && /^main(-\d+)?$/.test(label);

function version(v: unknown): v is Version {
  if (!isObj(v) || !isFinite(v.t) || !isText(v.source) || !isFinite(v.spots)) return false;
  if (v.origin !== 'open' && v.origin !== 'app' && v.origin !== 'ext') return false;
  return v.hunks === null || Array.isArray(v.hunks);
}

function movedTab(v: unknown): MovedTab | null {
  if (!isObj(v) || !isPath(v.path) || !isText(v.name) || !isTextOrNull(v.source) || !isTextOrNull(v.saved)) return null;
  if (typeof v.dirty !== 'boolean' || typeof v.locked !== 'boolean') return null;
  if (v.mtime !== null && !isFinite(v.mtime)) return null;
  return { path: v.path, name: v.name, source: v.source, saved: v.saved, dirty: v.dirty, mtime: v.mtime, locked: v.locked };
}

/** A `tab-move` payload, or null when any part of it is malformed (absent lists and scroll count as empty). */
export function parseTabMove(v: unknown): TabMove | null {
  if (!isObj(v) || !isMainLabel(v.from)) return null;
  const tab = movedTab(v.tab);
  if (!tab) return null;
  if (v.viewId !== null && v.viewId !== undefined && !isInt(v.viewId)) return null;
  if (!isFinite(v.toIndex)) return null;
  const versions = v.versions ?? [];
  if (!Array.isArray(versions) || !versions.every(version)) return null;
  const hist = v.hist ?? null;
  if (hist !== null && !(isObj(hist) && texts(hist.undo) && texts(hist.redo))) return null;
  const collapsed = v.collapsed ?? [];
  if (!texts(collapsed)) return null;
  const scroll = v.scroll ?? 0;
  if (!isFinite(scroll)) return null;
  return {
    from: v.from,
    viewId: (v.viewId as number | null | undefined) ?? null,
    toIndex: Math.trunc(v.toIndex),
    tab,
    versions,
    hist: hist === null ? null : { undo: hist.undo as string[], redo: hist.redo as string[] },
    collapsed,
    scroll: Math.max(0, scroll),
  };
}

/**
 * A `tab-move-request` this window may serve: the asker must be another main window (never the settings window or
 * this one), or null.
 */
export function parseTabMoveRequest(v: unknown, self: string): TabMoveRequest | null {
  if (!isObj(v) || !isPath(v.path) || !isMainLabel(v.to) || v.to === self) return null;
  if (!isInt(v.viewId) || !isFinite(v.toIndex)) return null;
  return { path: v.path, to: v.to, viewId: v.viewId, toIndex: Math.trunc(v.toIndex) };
}

/** A `tab-move-ack` payload, or null. */
export function parseAck(v: unknown): TabMoveAck | null {
  if (!isObj(v) || !isPath(v.path) || typeof v.ok !== 'boolean') return null;
  return { path: v.path, ok: v.ok };
}
