/**
 * The state of one main window outside React: views and tabs, the active view, folded sections, the edit session,
 * the busy count, the settings shade and modal flags, the change flash and the missing-file question, with the
 * per-document side tables (scroll positions, undo, versions, measured runs) beside them. Components read it through
 * `useWindowState`; the opening, live-document, rail and editing code take the store as their one port.
 *
 * Every change applies to the newest state at once (`get()` reflects it when `update` returns), so an operation that
 * resumes after waiting on the host never writes back a stale copy.
 */
import { useSyncExternalStore, type ReactNode } from 'react';
import { nextTask } from '../common/slices';
import { HINT_OFFSET } from '../common/constants';
import type { LazyRunMemory } from '../render';
import type { EditingState } from './edit/editSession';
import { UndoStore } from './edit/undo';
import { DocBudget } from './history/budget';
import { VersionStore, type VersionOrigin } from './history/versions';
import type { DocSettingsRequest } from './images/docSettings';
import type { DiffView } from './history/versionView';
import type { ExternalFlash } from './live/flash';
import type { MissingAnswer } from './live/MissingFileDialog';
import { HINT_MS, type Hint, type ShowHint } from './notices/hint';
import { showNotice as postNotice, type NoticeKind } from './notices/notices';
import { usageHit } from '../telemetry/usage';
import { RailSignals } from './rail/signals';
import { toggleCollapsed } from './rail/state';
import { findTab, finishRender, initialViews, RENDER_LATER_CHARS, validActiveViewId, type RenderLater, type View } from './model';

const EMPTY_SET: ReadonlySet<string> = new Set();

/** The table view parts that change a rendering: filters and sorts. */
type TableRender = Parameters<RenderLater>[1];

/** What the engine gives for a source: the element tree and its notice about raw HTML shown as text. */
export interface RenderedDocument {
  content: ReactNode;
  notice: { text: string; sub?: string } | null;
}

/**
 * Renders a document's source for opening and reloading; may take its time. `ready`, when given, is when the page's
 * own part of the work may start (its parse may go to other threads before).
 */
export type RenderDocument = (source: string, path: string, ready?: Promise<void>) => RenderedDocument | Promise<RenderedDocument>;

/** What committing the running edit did: the edited path and whether its source changed; null without an edit. */
export type CommitOutcome = { path: string; changed: boolean } | null;

/** What committing the open edit session did (the edit controller's result, reduced). */
export interface EditCommit {
  changed: boolean;
  path?: string;
  /** The edit could not be placed and stays open (the user is told why). */
  rejected?: boolean;
}

/** The edit session as the rest of the window sees it. */
export interface EditPort {
  /** Commits the open edit session (if any). */
  commit(): EditCommit;
  /** Closes the open edit session without committing. */
  cancel(): void;
  /** The path of the document with an open edit session, or null. */
  editedPath(): string | null;
  /** The path of the document whose open edit session has had input, or null. */
  typedPath(): string | null;
}

export interface WindowState {
  views: View[];
  /** The active view as set; `activeViewId()` gives a valid one. */
  activeViewId: number;
  /** The folded sections by path. */
  collapsed: ReadonlyMap<string, ReadonlySet<string>>;
  editing: EditingState;
  /** The open edit session has had input (entering and leaving a block without typing changes nothing). */
  editTyped: boolean;
  /** The window's start: the session and the launch files are still opening (no empty-view invitation yet). */
  opening: boolean;
  /** Renderings under way (opening, reloading, long documents after a change): the window shows a busy bar. */
  rendering: number;
  /** The settings window is open: the page is shaded and takes no input. */
  settingsShade: boolean;
  /** A modal dialog of the page is open. */
  modal: boolean;
  /** The paths of the tabs being dragged. */
  dragTab: string[] | null;
  /** The flash of the last reload. */
  flash: ExternalFlash | null;
  /** The version shown in place of its document (while the history panel is open). */
  diff: DiffView | null;
  /** The missing-file question while it is asked. */
  missing: { name: string; resolve: (answer: MissingAnswer) => void } | null;
  /** The document settings dialog while it is shown. */
  docSettings: DocSettingsRequest | null;
  /** The cursor hint: why an operation was refused, next to where it happened. */
  hint: Hint | null;
}

/** The engine and settings services a window is built with; tests give stand-ins. */
export interface WindowServices {
  /** Renders for opening and reloading (a long document in slices of time). */
  render: RenderDocument;
  /** Renders at once, after an edit or a change of the table view or language. */
  renderNow?: (source: string, tv: TableRender) => ReactNode;
  /** Readies the parse of a text soon rendered at once (see `Engine.prepare`). */
  prepareRender?: (source: string, tv: TableRender) => Promise<void>;
  /** Renders a long text in the background; resolves with its element tree. */
  renderInBackground?: (source: string, tv: TableRender) => Promise<ReactNode>;
  /** Readies the renderer (see `Engine.warmUp`). */
  warmUp?: () => void;
  /** Readies the page's document code and styles (see `warmMount`); a later round only renders and mounts anew. */
  warmMount?: (round: number) => void;
  /** Readies a long document's first steps, from a round's sample (see `Engine.warmTop`). */
  warmTop?: (round: number) => void;
  /** Renders the top of a document first, to show while the whole renders; null when the top cannot go alone. */
  renderTop?: (source: string, path: string) => Promise<ReactNode | null>;
  /**
   * Resolves once the top of a document just placed is on screen with its pictures (default: in the next task):
   * the whole's rendering waits for it.
   */
  topShown?: () => Promise<void>;
  clearImageCaches?: () => void;
  moveImageCaches?: (from: string, to: string) => void;
  /** Moves the per-document record of `documents.json` (absent in windows without the settings store). */
  moveDocRecord?: (from: string, to: string) => void;
  now?: () => number;
  /** Posts a notice (default: the window's notice stack). */
  showNotice?: (text: string, sub?: string | null, kind?: NoticeKind | null) => void;
  /** A stand-in edit port for tests; a window's editing controller registers itself (`setEdit`). */
  edit?: EditPort;
}

export class WindowStore {
  private state: WindowState;
  private readonly listeners = new Set<() => void>();

  readonly budget = new DocBudget();
  readonly versions = new VersionStore(this.budget);
  readonly undo = new UndoStore(this.budget);
  /** The remembered scroll position of each path. */
  readonly scrollPos = new Map<string, number>();
  /** Per path, the time of the first failed check of the current run of failures. */
  readonly missingSince = new Map<string, number>();
  /** Settles once the preferences are read and their language is in force: the start's documents wait for it. */
  settingsLoaded: Promise<void> = Promise.resolve();
  /** Whether a document has started opening in this window (the start's warm-up then has no use). */
  opened = false;
  /** True while a save runs: the poll skips its rounds. */
  readonly saving = { current: false };
  /** The rails' peek and refusal flash. */
  readonly railSignals = new RailSignals();
  /** The page's modal flag as a settable field (the settings store sets it while its question is open). */
  readonly modalFlag: { current: boolean };
  private hintTimer: ReturnType<typeof setTimeout> | undefined;
  /** What the lazy runs of each document measured: a re-render or a return to the tab keeps its place. */
  private readonly lazyRunMemories = new Map<string, Map<string, LazyRunMemory>>();
  /** The highest view id handed out. */
  viewIdSeq: number;
  private animSerial = 0;
  private renderSerial = 0;
  private editPort: EditPort;
  /** Moves the per-document record of `documents.json` (absent in windows without the settings store). */
  moveDocRecord?: (from: string, to: string) => void;

  constructor(private readonly services: WindowServices, views: View[] = initialViews()) {
    this.state = {
      views,
      activeViewId: views[0].id,
      collapsed: new Map(),
      editing: null,
      editTyped: false,
      opening: false,
      rendering: 0,
      settingsShade: false,
      modal: false,
      dragTab: null,
      flash: null,
      diff: null,
      missing: null,
      docSettings: null,
      hint: null,
    };
    this.moveDocRecord = services.moveDocRecord;
    const update = this.update;
    const get = this.get;
    this.modalFlag = {
      get current() {
        return get().modal;
      },
      set current(modal: boolean) {
        update(() => ({ modal }));
      },
    };
    this.viewIdSeq = Math.max(...views.map((v) => v.id));
    this.editPort = services.edit ?? {
      commit: () => ({ changed: false }),
      cancel: () => undefined,
      editedPath: () => null,
      typedPath: () => null,
    };
  }

  get = (): WindowState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Applies a change to the newest state; listeners hear of it when something changed. */
  update = (change: (state: WindowState) => Partial<WindowState>): void => {
    const part = change(this.state);
    let changed = false;
    for (const key of Object.keys(part) as (keyof WindowState)[]) if (part[key] !== this.state[key]) changed = true;
    if (!changed) return;
    this.state = { ...this.state, ...part };
    // A closed active view hands the focus to the first view.
    const active = validActiveViewId(this.state.views, this.state.activeViewId);
    if (active !== this.state.activeViewId) this.state = { ...this.state, activeViewId: active };
    for (const listener of [...this.listeners]) listener();
  };

  /** Hands the store its edit controller (the controller is built on the store). */
  setEdit(port: EditPort): void {
    this.editPort = port;
  }

  get edit(): EditPort {
    return this.editPort;
  }

  // Views and the active view.

  views = (): View[] => this.state.views;
  setViews = (change: (views: View[]) => View[]): void => this.update((s) => ({ views: change(s.views) }));
  /** The active view's id, a valid one. */
  activeViewId = (): number => validActiveViewId(this.state.views, this.state.activeViewId);
  setActiveViewId = (id: number): void => this.update(() => ({ activeViewId: id }));
  /** True while the settings shade or a modal dialog is up: keys and clicks of the page wait. */
  blocked = (): boolean => this.state.settingsShade || this.state.modal;

  // Rendering.

  /** Renders for opening and reloading; the busy bar shows meanwhile. */
  render = (source: string, path: string, ready?: Promise<void>): Promise<RenderedDocument> =>
    this.whileRendering(async () => this.services.render(source, path, ready));

  async whileRendering<T>(work: () => Promise<T>): Promise<T> {
    this.update((s) => ({ rendering: s.rendering + 1 }));
    try {
      return await work();
    } finally {
      this.update((s) => ({ rendering: s.rendering - 1 }));
    }
  }

  /**
   * A long text renders anew in the background (seconds per megabyte); the tab waiting for it keeps the serial.
   * Short texts answer null: they render at once.
   */
  renderLater: RenderLater = (source, tv) => {
    const background = this.services.renderInBackground;
    if (!background || source.length < RENDER_LATER_CHARS) return null;
    const serial = ++this.renderSerial;
    void this.whileRendering(() => background(source, tv)).then((content) =>
      this.setViews((list) => finishRender(list, serial, content)),
    );
    return serial;
  };

  /** Renders a text in slices of time (the page stays responsive); the busy bar shows meanwhile. */
  renderAsync = (source: string, tv: TableRender): Promise<ReactNode> => {
    const background = this.services.renderInBackground;
    return background ? this.whileRendering(() => background(source, tv)) : Promise.resolve(this.renderNow(source, tv));
  };

  /** Readies the page for its first document (see `warmUp`), round by round (see `warmWhenEmpty`). */
  warmMount = (round: number): void => readyWith(() => this.services.warmMount?.(round));

  /** Readies a long document's first steps, in a round of `warmWhenEmpty`. */
  warmTop = (round: number): void => readyWith(() => this.services.warmTop?.(round));

  /** Readies the renderer; a failure only leaves the cost to the first document. */
  warmUp = (): void => readyWith(this.services.warmUp);

  /** The top of a document, rendered first (see `WindowServices.renderTop`); null when there is none to show. */
  renderTop = async (source: string, path: string): Promise<ReactNode | null> => {
    try {
      return (await this.services.renderTop?.(source, path)) ?? null;
    } catch {
      return null;
    }
  };

  /**
   * A rendering for a tab to wait for: answers the serial for the tab's `pending` and starts the rendering in a later
   * task, after the tab's top is placed, telling it when the top is on screen with its pictures (see
   * `WindowServices.topShown`): its work on the page waits for that, its parse on other threads does not. When it
   * ends, the tabs still waiting for it take its content.
   */
  awaitRendering = (render: (shown: Promise<void>) => Promise<ReactNode>): number => {
    const serial = ++this.renderSerial;
    const shown = (this.services.topShown?.() ?? nextTask()).catch(() => undefined);
    void nextTask()
      .then(() => render(shown))
      .then((content) => this.setViews((list) => finishRender(list, serial, content)));
    return serial;
  };

  /** Renders a text at once with a table view's filters and sorts. */
  renderNow = (source: string, tv: TableRender): ReactNode => this.services.renderNow?.(source, tv) ?? source;

  /**
   * Readies the parse of a text soon rendered at once; a failure only leaves the cost to that rendering.
   * @returns when the readying ended (never fails)
   */
  prepareRender = async (source: string, tv: TableRender): Promise<void> => {
    try {
      await this.services.prepareRender?.(source, tv);
    } catch {
      // Nothing readied.
    }
  };

  /** The next load-animation serial (window-wide, first value 1). */
  nextAnim = (): number => ++this.animSerial;

  clearImageCaches = (): void => this.services.clearImageCaches?.();
  moveImageCaches = (from: string, to: string): void => this.services.moveImageCaches?.(from, to);
  now = (): number => (this.services.now ?? Date.now)();

  // The edit session.

  /** Commits the running edit, if any. */
  commitEdit = async (): Promise<CommitOutcome> => {
    const result = this.editPort.commit();
    return result.path ? { path: result.path, changed: result.changed } : null;
  };

  // Per-document side tables.

  clearUndo = (path: string): void => this.undo.clear(path);
  forgetScroll = (path: string): void => void this.scrollPos.delete(path);
  hasVersions = (path: string): boolean => this.versions.versions(path).length > 0;
  recordVersion = (path: string, source: string, origin: VersionOrigin): void => void this.versions.recordVersion(path, source, origin);

  /** The folded sections by path: the newest map, and a change applied at once. */
  readonly collapsed = {
    get: (): ReadonlyMap<string, ReadonlySet<string>> => this.state.collapsed,
    set: (change: (map: ReadonlyMap<string, ReadonlySet<string>>) => ReadonlyMap<string, ReadonlySet<string>>): void =>
      this.update((s) => ({ collapsed: change(s.collapsed) })),
  };

  /** Sets the path's folded sections to none. */
  resetFolded = (path: string): void =>
    this.collapsed.set((map) => {
      if (!map.has(path)) return map;
      const next = new Map(map);
      next.delete(path);
      return next;
    });

  /** The flash of the last reload. */
  readonly flash = {
    get: (): ExternalFlash | null => this.state.flash,
    set: (flash: ExternalFlash | null): void => this.update(() => ({ flash })),
  };

  /** Asks what to do about a document whose file went away; the page is modal meanwhile. */
  askMissingFile = (name: string): Promise<MissingAnswer> =>
    new Promise<MissingAnswer>((resolve) => {
      this.update(() => ({
        modal: true,
        missing: {
          name,
          resolve: (answer) => {
            this.update(() => ({ modal: false, missing: null }));
            resolve(answer);
          },
        },
      }));
    });

  /** Shows the cursor hint, replacing the previous one and restarting its time. */
  showHint: ShowHint = (msg, point, dx = HINT_OFFSET.x, dy = HINT_OFFSET.y) => {
    clearTimeout(this.hintTimer);
    this.update(() => ({ hint: { msg, x: point.x + dx, y: point.y + dy } }));
    this.hintTimer = setTimeout(() => this.update(() => ({ hint: null })), HINT_MS);
  };

  showNotice = (text: string, sub?: string | null, kind?: NoticeKind | null): void =>
    (this.services.showNotice ?? postNotice)(text, sub, kind);

  /** Every operation that would change a locked document calls this instead: the lock item flashes. */
  onLockedOp = (path: string): void => this.railSignals.signal(path, 'lock');

  /** Folds or unfolds a section of a document. */
  toggleSection = (path: string, id: string): void => {
    usageHit('collapse_section');
    this.collapsed.set((map) => toggleCollapsed(map, path, id, EMPTY_SET));
  };

  /** The measured runs of a document (kept for the window's life). */
  lazyRunMemory = (path: string): Map<string, LazyRunMemory> => {
    let memory = this.lazyRunMemories.get(path);
    if (!memory) this.lazyRunMemories.set(path, (memory = new Map()));
    return memory;
  };

  /** The path's tab source, as the views hold it now. */
  sourceOf = (path: string): string | null => findTab(this.state.views, path)?.tab.source ?? null;
}

/** A part of the window's state for a component; it renders again when that part changes. */
export function useWindowState<T>(store: WindowStore, select: (state: WindowState) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

/** Runs a readying step; a failure only leaves its cost to the first document. */
function readyWith(step: (() => void) | undefined): void {
  try {
    step?.();
  } catch {
    // Nothing to undo.
  }
}
