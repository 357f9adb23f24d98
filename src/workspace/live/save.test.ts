import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { canSave, saveActiveDocument } from './save';
import { liveSetup, typeInto, type TestLive } from './testing/liveHarness';
import { createWatch } from './watch';

afterEach(() => setBridge(null));

const A = '/docs/a.md';
const B = '/docs/b.md';

describe('saving', () => {
  it('writes a dirty tab byte for byte, then marks it clean with the new time and an "app" version', async () => {
    const live = liveSetup({ [A]: { text: 'old\r\n', mtime: 100 } });
    typeInto(live, A, 'new ✓\r\n');
    await saveActiveDocument(live.store);
    expect(live.writes).toEqual([[A, 'new ✓\r\n']]);
    expect(live.tab(A)).toMatchObject({ saved: 'new ✓\r\n', dirty: false, missing: false, mtime: live.disk.get(A)!.mtime });
    expect(live.store.versions.versions(A).map((v) => v.origin)).toEqual(['open', 'app']);
    expect(live.store.saving.current).toBe(false);
    // The poll after the save sees no outside change.
    await createWatch(live.store)();
    expect(live.fake.dialogs).toEqual([]);
  });

  it('writes nothing for a clean tab whose file exists', async () => {
    const live = liveSetup({ [A]: { text: 'x', mtime: 100 } });
    await saveActiveDocument(live.store);
    expect(live.writes).toEqual([]);
    expect(live.store.versions.versions(A)).toHaveLength(1);
    expect(live.edit.commits).toBe(1);
  });

  it.each<[string, boolean, string[][], string]>([
    ['"Reload" shows the outside text and writes nothing', true, [], 'theirs'],
    ['"Do not reload" overwrites the outside change', false, [[A, 'mine']], 'mine'],
  ])('a file changed outside before the poll saw it: %s', async (_, reload, writes, shown) => {
    const live = liveSetup({ [A]: { text: 'disk', mtime: 100 } });
    typeInto(live, A, 'mine');
    live.disk.set(A, { text: 'theirs', mtime: 150 });
    live.fake.answerDialog(reload);
    await saveActiveDocument(live.store);
    expect(live.fake.dialogs.map((d) => d.kind)).toEqual(['ask']);
    expect(live.writes).toEqual(writes);
    expect(live.tab(A)?.source).toBe(shown);
    expect(live.tab(A)?.dirty).toBe(false);
  });

  const missing = (answers: TestLive['missingAnswers'], saveAs?: unknown) => {
    const live = liveSetup({ [A]: { text: 'text', mtime: 100 } });
    live.disk.delete(A);
    live.store.setViews((v) => v.map((x) => ({ ...x, tabs: x.tabs.map((t) => ({ ...t, missing: true })) })));
    live.missingAnswers.push(...answers);
    if (saveAs !== undefined) live.fake.answerDialog(saveAs);
    return live;
  };

  it.each<[string, TestLive['missingAnswers'], unknown, string[][], string]>([
    ['"Cancel" writes nothing', ['cancel'], undefined, [], A],
    ['"Save to the original location" writes the file again', ['here'], undefined, [[A, 'text']], A],
    ['"Save as…" cancelled writes nothing', ['saveAs'], null, [], A],
    ['"Save as…" moves the tab to the new file', ['saveAs'], '/docs/new.md', [['/docs/new.md', 'text']], '/docs/new.md'],
  ])('a vanished file asks where to save: %s', async (_, answers, saveAs, writes, path) => {
    const live = missing(answers, saveAs);
    await saveActiveDocument(live.store);
    expect(live.writes).toEqual(writes);
    const tab = live.views()[0].tabs[0];
    expect(tab.path).toBe(path);
    expect(tab.missing).toBe(writes.length === 0);
    if (saveAs) expect(live.fake.dialogs[0].options).toMatchObject({ defaultPath: A, filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }] });
  });

  it('"Save as…" refuses a name that is not Markdown before writing, and the tab keeps its path', async () => {
    const live = missing(['saveAs'], '/docs/notes.txt');
    await saveActiveDocument(live.store);
    expect(live.writes).toEqual([]);
    expect(live.fake.dialogs[1]).toMatchObject({
      kind: 'message',
      text: 'Could not save the file: This type of file is not supported',
      options: { title: 'Lorvex', kind: 'error' },
    });
    expect(live.views()[0].tabs[0].path).toBe(A);
  });

  it('"Save as…" onto the file of another clean tab leaves no stale tab', async () => {
    const live = missing(['saveAs'], B);
    live.disk.set(B, { text: 'b', mtime: 5 });
    live.store.setViews((v) => [{ ...v[0], tabs: [...v[0].tabs, { ...v[0].tabs[0], path: B, name: 'b.md', source: 'b', saved: 'b', missing: false }] }]);
    await saveActiveDocument(live.store);
    expect(live.views()[0].tabs.map((t) => [t.path, t.source, t.dirty])).toEqual([[B, 'text', false]]);
  });

  it('a failed write shows why and keeps the tab dirty', async () => {
    const live = liveSetup({ [A]: { text: 'x', mtime: 100 } });
    typeInto(live, A, 'y');
    live.fake.handle('write_text_file', () => {
      throw 'Permission denied';
    });
    await saveActiveDocument(live.store);
    expect(live.fake.dialogs.map((d) => d.text)).toEqual(['Could not save the file: Permission denied']);
    expect(live.tab(A)).toMatchObject({ source: 'y', dirty: true, mtime: 100 });
    expect(live.store.saving.current).toBe(false);
  });

  it.each<[string, (live: TestLive) => void, string]>([
    ['an edit', (live) => typeInto(live, A, 'y and more'), 'y and more'],
    // The undo measures its text against the text saved before the write, so it looked clean.
    [
      'an undo back to the text saved before',
      (live) => live.store.setViews((views) => views.map((v) => ({ ...v, tabs: v.tabs.map((t) => (t.path === A ? { ...t, source: 'x', dirty: 'x' !== t.saved } : t)) }))),
      'x',
    ],
  ])('keeps the poll away during the write, and %s made meanwhile leaves the tab dirty', async (_, change, source) => {
    const live = liveSetup({ [A]: { text: 'x', mtime: 100 } });
    typeInto(live, A, 'y');
    let pollDuringWrite: unknown;
    live.fake.handle('write_text_file', async ({ path, content }) => {
      const before = live.fake.commands().length;
      await createWatch(live.store)();
      pollDuringWrite = live.fake.commands().length - before;
      change(live);
      live.disk.set(path as string, { text: content as string, mtime: 300 });
      return null;
    });
    await saveActiveDocument(live.store);
    expect(pollDuringWrite).toBe(0);
    expect(live.tab(A)).toMatchObject({ source, saved: 'y', dirty: true, mtime: 300 });
    expect(canSave(live.store)).toBe(true);
  });
  it.each<[string, 'write' | 'stat']>([
    ['between the write and the time', 'write'],
    ['between the time and the reading back', 'stat'],
  ])('another program writing just after the save (%s) is reloaded, not overwritten', async (_, after) => {
    const live = liveSetup({ [A]: { text: 'x', mtime: 100 } });
    typeInto(live, A, 'mine');
    let step: 'write' | 'stat' | null = null;
    const theirs = (now: 'write' | 'stat') => {
      if (now === after && step === after) live.disk.set(A, { text: 'theirs', mtime: 400 });
    };
    live.fake.handle('write_text_file', ({ path, content }) => {
      live.writes.push([path as string, content as string]);
      live.disk.set(path as string, { text: content as string, mtime: 300 });
      step = 'write';
      theirs('write');
      return null;
    });
    live.fake.handle('stat_mtime', () => {
      const t = live.disk.get(A)!.mtime;
      if (step === 'write') step = 'stat';
      theirs('stat');
      return t;
    });
    await saveActiveDocument(live.store);
    expect(live.tab(A)).toMatchObject({ saved: 'mine', dirty: false });
    await createWatch(live.store)();
    expect(live.fake.dialogs).toEqual([]);
    expect(live.tab(A)).toMatchObject({ source: 'theirs', dirty: false, mtime: 400 });
    expect(live.writes).toEqual([[A, 'mine']]);
  });
});

describe('the save button', () => {
  it.each<[string, (l: TestLive) => void, boolean]>([
    ['off for a clean tab', () => undefined, false],
    ['on for a dirty tab', (l) => typeInto(l, A, 'x'), true],
    ['on once a block of the tab is typed into', (l) => void Object.assign(l.edit, { path: A, typed: true }), true],
    ['off while a block of the tab is only entered', (l) => void (l.edit.path = A), false],
    ['off for a tab whose load failed', (l) => l.store.setViews((v) => v.map((x) => ({ ...x, tabs: x.tabs.map((t) => ({ ...t, source: null, dirty: true })) }))), false],
    ['off for the empty view', (l) => l.store.setViews((v) => v.map((x) => ({ ...x, activePath: null }))), false],
  ])('%s', (_, arrange, on) => {
    const live = liveSetup({ [A]: { text: 'x', mtime: 1 } });
    arrange(live);
    expect(canSave(live.store)).toBe(on);
  });
});
