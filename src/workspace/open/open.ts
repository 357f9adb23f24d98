/**
 * Opening and closing documents: how a path becomes a tab of this window, or is handed to the main window that
 * already has it open, and how tabs leave a view.
 *
 * The operations work on the window's store: it always gives the newest views and applies changes as functions of
 * the newest views, so an operation resuming after a wait on the host never writes back a stale copy.
 */
import { createElement } from 'react';
import { bridge, invoke } from '../../common/bridge';
import { MARKDOWN_EXTENSIONS } from '../../common/constants';
import { translate } from '../../common/i18n';
import { errorMessage, isMarkdownPath, windowLabel } from '../../common/paths';
import {
  activateTab as activateIn,
  findTab,
  placeLoaded,
  removeTab as removeFrom,
  showEmpty,
  type LoadedDocument,
  type RenderingRest,
} from '../model';
import { showNotice } from '../notices/notices';
import { nextFrame } from '../../render';
import type { RenderDocument, WindowStore } from '../windowStore';
import { usageHit } from '../../telemetry/usage';
import { ownerOf, readDocument, takeEarlyLaunchFiles, type DocumentRead, type EarlyLaunchFiles } from './read';

/**
 * Reads a file and renders it; never fails: a failed read or render gives a null source and an error paragraph.
 * The file's time is taken before its text: a change written in between leaves the tab with an older time than the
 * file's, so the next poll sees it.
 * @param path the file as opened
 * @param render the engine
 */
export async function loadDocument(path: string, render: RenderDocument): Promise<LoadedDocument> {
  const read = await readDocument(path);
  if ('failure' in read) return failedLoad(read.failure);
  try {
    const rendered = await render(read.source, path);
    return { source: read.source, content: rendered.content, mtime: read.mtime, notice: rendered.notice };
  } catch (failure) {
    return failedLoad(failure);
  }
}

/** Documents from this length open with their top shown first while the whole renders. */
export const TOP_FIRST_CHARS = 24_000;

/** Documents from this length let the page draw a frame between their read and their top. */
const FRAME_BEFORE_TOP_CHARS = 2_000_000;

/**
 * Reads a file and renders it like `loadDocument`, but a long document comes back as soon as its top is rendered,
 * with the whole's rendering to start in `rest`: the window shows its first screen sooner.
 */
export async function loadTopFirst(
  path: string,
  store: Pick<WindowStore, 'render' | 'renderTop'> & { settingsLoaded?: Promise<void> },
  reading: Promise<DocumentRead> = readDocument(path),
): Promise<LoadedDocument> {
  const read = await reading;
  if ('failure' in read) return failedLoad(read.failure);
  // Rendered in the stored language (labels, number formats), not once more when it arrives.
  await store.settingsLoaded;
  // The text's read and the top's first passes over the whole text each take some 50-60 ms at 20 MB.
  if (read.source.length >= FRAME_BEFORE_TOP_CHARS) await nextFrame();
  const top = read.source.length >= TOP_FIRST_CHARS ? await store.renderTop(read.source, path) : null;
  const whole = (ready?: Promise<void>) =>
    Promise.resolve()
      .then(() => store.render(read.source, path, ready))
      .then(
        (rendered) => ({ source: read.source as string | null, content: rendered.content, mtime: read.mtime, notice: rendered.notice }),
        failedLoad,
      );
  const rest: RenderingRest = { start: whole };
  const loaded = top === null ? await whole() : { source: read.source, content: top, mtime: read.mtime, notice: null, rest };
  // What is shown first is placed in a task of its own: its rendering and its mounting would else make one stop of
  // the page.
  await nextFrame();
  return loaded;
}

function failedLoad(failure: unknown): LoadedDocument {
  const err = errorMessage(failure);
  return {
    source: null,
    content: createElement('p', { className: 'error' }, translate('shell.loadFailedErr', { err })),
    mtime: null,
    notice: null,
    error: failure instanceof Error ? failure.message : String(failure),
  };
}

/**
 * Shows a tab: the view's `activePath` becomes the path, its epoch rises, and it becomes the active view.
 * Nothing happens when the view has no tab of that path.
 */
export function activateTab(store: WindowStore, viewId: number, path: string): void {
  const view = store.views().find((v) => v.id === viewId);
  if (!view || !view.tabs.some((t) => t.path === path)) return;
  store.setViews((views) => activateIn(views, viewId, path));
  store.setActiveViewId(viewId);
}

/**
 * Opens, refreshes or reveals a document. A path that another main window has open is handed to that window; a
 * dirty tab of the path (or one the running edit just changed) is only shown; otherwise the file is read anew and
 * becomes a new tab or refreshes its tab in place. Never fails.
 * @param viewId the view to open a new tab in (default: the active view)
 * @param preloaded the document read ahead, and which window had the path open then (default: both asked now)
 */
export async function openPath(
  store: WindowStore,
  path: string,
  viewId?: number | null,
  preloaded?: Preload,
): Promise<void> {
  store.opened = true;
  const commit = await store.commitEdit().catch(() => null);
  const owner = await (preloaded?.owner ?? ownerOf(path));
  if (owner !== null && owner !== windowLabel()) {
    invoke('activate_in_window', { label: owner, path }).catch(() => undefined);
    return;
  }

  const held = findTab(store.views(), path);
  if (held && (held.tab.dirty || (commit?.changed === true && commit.path === path))) {
    activateTab(store, held.view.id, path);
    return;
  }

  // A new tab shows a long document's top at once; a refreshed one keeps its place, so it waits for the whole.
  const doc = await (preloaded?.doc ?? (held ? loadDocument(path, store.render) : loadTopFirst(path, store)));
  // Shown by its top, the tab waits for the whole: it renders once the top is placed, not competing with it.
  const rest = doc.rest;
  const pending = rest
    ? store.awaitRendering((shown) =>
        rest.start(shown).then(({ content, notice }) => {
          if (notice) showNotice(notice.text, notice.sub);
          return content;
        }),
      )
    : undefined;
  if (doc.source !== null) store.clearImageCaches();
  if (doc.notice) showNotice(doc.notice.text, doc.notice.sub);
  store.clearUndo(path);
  if (doc.source !== null) store.recordVersion(path, doc.source, store.hasVersions(path) ? 'ext' : 'open');
  store.resetFolded(path);

  // Decided on the newest views: an open of the same path that finished meanwhile is refreshed, not duplicated.
  const placed = placeLoaded(store.views(), path, doc, { viewId, activeViewId: store.activeViewId(), anim: store.nextAnim(), pending });
  store.setViews(() => placed.views);
  store.setActiveViewId(placed.viewId);
}

/** Documents read ahead of their opening, by path. */
export type Preloads = ReadonlyMap<string, Preload>;

/**
 * A document read ahead of its opening, with the answer to which window had its path open: asked together, so the
 * open does not wait for a host answer behind the window's showing.
 */
export interface Preload {
  doc: Promise<LoadedDocument>;
  owner: Promise<string | null>;
}

/**
 * Opens the paths one after the other into the active view, so tabs appear in the given order.
 * @param preloads documents already being read (default: none)
 */
export async function openFiles(store: WindowStore, paths: readonly string[], preloads: Preloads = new Map()): Promise<void> {
  for (const path of paths) {
    if (typeof path === 'string' && path !== '') await openPath(store, path, undefined, preloads.get(path));
  }
}

/** Launch files taken from the host, each already being read and rendered. */
export interface LaunchFiles {
  paths: string[];
  preloads: Preloads;
}

/**
 * Takes this process's launch files from the host (handed out once), or those the page asked for ahead
 * (`readLaunchFilesEarly`), and starts rendering them at once, so they are ready when the window opens them; a
 * failure gives none.
 */
export async function takeLaunchFiles(store: WindowStore): Promise<LaunchFiles> {
  const ahead = takeEarlyLaunchFiles();
  let taken: EarlyLaunchFiles;
  try {
    const answer = ahead ?? invoke<unknown>('take_launch_files').then((paths) => ({ paths, reads: new Map(), owners: new Map() }));
    // While the host answers: the first rendering's start-up cost, so the first document does not pay it. Files asked
    // for ahead are in already: a warm-up would only hold them back.
    if (!ahead) store.warmUp();
    taken = await answer;
  } catch {
    return { paths: [], preloads: new Map() };
  }
  const { paths, reads, owners } = taken;
  const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string' && p !== '') : [];
  const preload = (p: string): Preload => ({ doc: loadTopFirst(p, store, reads.get(p)), owner: owners.get(p) ?? ownerOf(p) });
  return { paths: list, preloads: new Map(list.map((p) => [p, preload(p)])) };
}

/**
 * Opens this process's launch files.
 * @param taken the files as taken ahead (default: taken now)
 */
export async function openLaunchFiles(store: WindowStore, taken: Promise<LaunchFiles> = takeLaunchFiles(store)): Promise<void> {
  const { paths, preloads } = await taken;
  await openFiles(store, paths, preloads);
}

/**
 * The native open chooser for one Markdown file. A chosen Markdown path counts the use "open_file" and goes to the
 * callback; a cancelled or failed chooser and any other file name do nothing.
 */
export async function openMarkdownDialog(onPick: (path: string) => unknown): Promise<void> {
  let chosen: string[] | null;
  try {
    chosen = await bridge().openDialog({
      multiple: false,
      filters: [{ name: 'Markdown', extensions: [...MARKDOWN_EXTENSIONS] }],
    });
  } catch {
    return;
  }
  const path = Array.isArray(chosen) ? chosen[0] : null;
  if (typeof path !== 'string' || !isMarkdownPath(path)) return;
  usageHit('open_file');
  await onPick(path);
}

/** The open chooser whose file opens into the given view (the empty view's button). */
export const openIntoView = (store: WindowStore, viewId: number): Promise<void> =>
  openMarkdownDialog((path) => openPath(store, path, viewId));

/** The host's `activate-file`: the first view holding a tab of exactly this path shows it; else nothing. */
export function activateFile(store: WindowStore, path: unknown): void {
  if (typeof path !== 'string') return;
  const place = findTab(store.views(), path);
  if (place) activateTab(store, place.view.id, path);
}

/** Removes one tab without asking; its undo stacks and scroll position are forgotten (history and folds stay). */
export function removeTab(store: WindowStore, viewId: number, path: string): void {
  store.clearUndo(path);
  store.forgetScroll(path);
  store.setViews((views) => removeFrom(views, viewId, path));
}

/** The view stops showing a tab (its tabs stay) and becomes active: the empty view shows. */
export async function newTab(store: WindowStore, viewId: number): Promise<void> {
  usageHit('new_tab');
  await store.commitEdit().catch(() => null);
  if (!store.views().some((v) => v.id === viewId)) return;
  store.setViews((views) => showEmpty(views, viewId));
  store.setActiveViewId(viewId);
}
