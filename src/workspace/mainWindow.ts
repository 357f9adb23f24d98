/**
 * Builds a main window's store over the page's engine and its editing controller, and registers the editing
 * features with the controller. A new editing feature adds its registration here.
 */
import { htmlAsTextNotice, moveImageCaches, type Engine } from '../render';
import { createInputAssist, type InputAssist } from './edit/assist';
import { createKeyHandler } from './edit/blockKeys';
import { EditController } from './edit/controller';
import { EditOverlays } from './edit/overlays';
import { createTaskClick } from './edit/tasks';
import { ttsPanelOpenIn } from './tts/panels';
import { diffShownIn } from './history/useVersionView';
import { activeTabOf, findTab, viewById } from './model';
import { TabMoves } from './moves/tabMoves';
import { WindowStore } from './windowStore';
import { warmMount, warmSample } from './open/warmMount';
import { topShown } from './open/topShown';
import { tableViewOf } from '../render/table';

export interface MainWindow {
  store: WindowStore;
  edit: EditController;
  /** Tabs that change window. */
  moves: TabMoves;
  /** The format toolbar, the link popover and the selected image. */
  overlays: EditOverlays;
  /** Input assist; the page hands it the preference. */
  assist: InputAssist;
}

/**
 * Documents shorter than this render in one task: some 40-120 ms of the page's work for a window's first document,
 * less once the page is warm.
 */
const AT_ONCE_CHARS = 10_000;

/** The top of a long document shown while the whole renders: about a window's screenful of text. */
const TOP_CHARS = 4_000;

export function createMainWindow(engine: Engine): MainWindow {
  const store: WindowStore = new WindowStore({
    // Opening and reloading: a long document is parsed in slices of time, so the window stays responsive meanwhile;
    // a short one at once, as its few pauses would each wait for a frame before it shows. A reload keeps the tab's
    // filters and sorts; the notice tells of raw HTML shown as text.
    render: async (source, path, ready) => {
      const view = tableViewOf(findTab(store.views(), path)?.tab);
      const { content, data } =
        source.length < AT_ONCE_CHARS ? (await ready, engine.renderMarkdown(source, view)) : await engine.renderMarkdownAsync(source, view, undefined, ready);
      return { content, notice: htmlAsTextNotice(data) };
    },
    renderNow: (source, tv) => engine.renderMarkdown(source, tv).content,
    prepareRender: (source, tv) => engine.prepare(source, tv),
    warmUp: () => engine.warmUp(),
    warmMount: (round) => warmMount(engine.renderMarkdown(warmSample(round)).content, round === 0),
    warmTop: (round) => engine.warmTop(warmSample(round)),
    renderTop: async (source, path) => (await engine.renderTop(source, tableViewOf(findTab(store.views(), path)?.tab), TOP_CHARS))?.content ?? null,
    renderInBackground: async (source, tv) => (await engine.renderMarkdownAsync(source, tv)).content,
    topShown: () => topShown(),
    clearImageCaches: engine.clearDocumentCaches,
    moveImageCaches,
  });
  // Until the start-up restores the session and opens the launch files.
  store.update(() => ({ opening: true }));
  const edit = new EditController(store);
  const assist = createInputAssist(edit, store.blocked);
  edit.addFirstKeys(assist.keyFirst);
  edit.addInput(assist);
  // The assist's keys come before the structure keys: three backticks and Enter make a code block, not a split.
  edit.addSessionKeys(assist.keys);
  edit.addSessionKeys(createKeyHandler(edit));
  edit.addClick(createTaskClick(edit, (id) => activeTabOf(viewById(store.views(), id))?.path ?? null));
  const overlays = new EditOverlays(store, edit);
  edit.addClick(overlays.imageClick);
  edit.addViewGuard(ttsPanelOpenIn);
  // A shown version is read-only: no clicks edit it, no selection over it is deleted.
  edit.addViewGuard((id) => diffShownIn(store, id));
  return { store, edit, moves: new TabMoves(store), overlays, assist };
}
