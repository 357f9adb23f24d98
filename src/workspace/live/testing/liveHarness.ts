/**
 * A window store over plain state and the fake bridge, for the live-document tests: files with texts and times on
 * a fake disk, views held in a variable, a scripted edit session.
 */
import { installFakeBridge, type FakeBridge } from '../../../common/testing/fakeBridge';
import type { UndoStore } from '../../edit/undo';
import { newTabRecord, type Tab, type View } from '../../model';
import { WindowStore } from '../../windowStore';
import type { MissingAnswer } from '../MissingFileDialog';

export interface DiskFile {
  text: string;
  mtime: number;
  /** Reading fails with this text (a file that is not UTF-8, access denied...). */
  unreadable?: string;
}

export interface TestLive {
  store: WindowStore;
  fake: FakeBridge;
  disk: Map<string, DiskFile>;
  views: () => View[];
  tab: (path: string) => Tab | undefined;
  /** Writes in call order: [path, content]. */
  writes: [string, string][];
  /** The scripted session: its document, whether it has had input, and what was asked of it. */
  edit: { path: string | null; typed: boolean; commits: number; cancels: number };
  missingAnswers: MissingAnswer[];
  clock: { now: number };
  undo: UndoStore;
}

/**
 * @param files the disk: path → text and time
 * @param open the tabs, one view, in order (each loaded from the disk; the first is shown)
 */
export function liveSetup(files: Record<string, DiskFile>, open: string[] = Object.keys(files)): TestLive {
  const fake = installFakeBridge();
  const disk = new Map(Object.entries(files));
  const writes: [string, string][] = [];
  let mtimeSeq = 10_000;
  const stat = (path: string) => {
    const f = disk.get(path);
    if (!f) throw 'No such file or directory';
    return f.mtime;
  };
  fake.handle('stat_mtime', ({ path }) => stat(path as string));
  fake.handle('read_text_file', ({ path }) => {
    const f = disk.get(path as string);
    if (!f) throw 'No such file or directory';
    if (f.unreadable) throw f.unreadable;
    return f.text;
  });
  fake.handle('write_text_file', ({ path, content }) => {
    writes.push([path as string, content as string]);
    disk.set(path as string, { text: content as string, mtime: ++mtimeSeq });
    return null;
  });
  fake.handle('config_write', () => null);
  fake.handle('update_restart', () => null);

  const tabs = open.map((path) =>
    newTabRecord(path, { source: disk.get(path)!.text, content: disk.get(path)!.text, mtime: disk.get(path)!.mtime, notice: null }, 0),
  );
  const edit = { path: null as string | null, typed: false, commits: 0, cancels: 0 };
  const missingAnswers: MissingAnswer[] = [];
  const clock = { now: 1_000_000 };
  const store = new WindowStore(
    {
      render: (source) => ({ content: source, notice: null }),
      now: () => clock.now,
      edit: {
        commit: () => {
          edit.commits++;
          return { changed: false };
        },
        cancel: () => {
          edit.cancels++;
          edit.path = null;
        },
        editedPath: () => edit.path,
        typedPath: () => (edit.typed ? edit.path : null),
      },
    },
    [{ id: 1, tabs, activePath: open[0] ?? null, frac: 1, epoch: 0 }],
  );
  for (const t of tabs) store.versions.recordVersion(t.path, t.source, 'open');
  store.askMissingFile = async () => missingAnswers.shift() ?? 'cancel';
  return {
    store,
    fake,
    disk,
    views: store.views,
    tab: (path) => store.views().flatMap((v) => v.tabs).find((t) => t.path === path),
    writes,
    edit,
    missingAnswers,
    clock,
    undo: store.undo,
  };
}

/** Marks a tab dirty with a new text, as a committed edit does. */
export function typeInto(live: TestLive, path: string, text: string): void {
  live.store.setViews((views) =>
    views.map((v) => ({ ...v, tabs: v.tabs.map((t) => (t.path === path ? { ...t, source: text, dirty: true } : t)) })),
  );
}
