import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { liveSetup, typeInto } from './testing/liveHarness';
import { createWatch, MISSING_AFTER_MS } from './watch';

afterEach(() => setBridge(null));

const A = '/docs/a.md';

describe('the file poll', () => {
  it.each([
    ['a later time', 200],
    ['an earlier time (an older copy put back)', 50],
  ])('reloads a clean tab silently on %s, records an "ext" version and flashes the new lines', async (_, mtime) => {
    const live = liveSetup({ [A]: { text: 'one\n\ntwo\n', mtime: 100 } });
    live.disk.set(A, { text: 'one\n\nTWO\n\nthree\n', mtime });
    await createWatch(live.store)();
    expect(live.fake.dialogs).toEqual([]);
    expect(live.tab(A)).toMatchObject({ source: 'one\n\nTWO\n\nthree\n', saved: 'one\n\nTWO\n\nthree\n', dirty: false, mtime, seq: 1 });
    expect(live.store.versions.versions(A).map((v) => v.origin)).toEqual(['open', 'ext']);
    expect(live.store.flash.get()).toEqual({
      path: A,
      source: 'one\n\nTWO\n\nthree\n',
      // Visible texts: the paragraphs' texts, without Markdown or line breaks between blocks.
      ranges: [{ range: [5, 16], oldVisible: 'two', newVisible: 'TWOthree' }],
    });
  });

  it('a time change with the same text reloads, records nothing, flashes nothing and drops the undo history', async () => {
    const live = liveSetup({ [A]: { text: 'same\n', mtime: 100 } });
    live.undo.push(A, 'older');
    live.disk.set(A, { text: 'same\n', mtime: 101 });
    await createWatch(live.store)();
    expect(live.tab(A)?.mtime).toBe(101);
    expect(live.store.versions.versions(A)).toHaveLength(1);
    expect(live.store.flash.get()).toBeNull();
    expect(live.undo.size(A)).toBe(0);
  });

  it('a reload that only deletes lines flashes nothing', async () => {
    const live = liveSetup({ [A]: { text: 'a\n\nb\n\nc\n', mtime: 100 } });
    live.disk.set(A, { text: 'a\n\nc\n', mtime: 101 });
    await createWatch(live.store)();
    expect(live.tab(A)?.source).toBe('a\n\nc\n');
    expect(live.store.flash.get()).toBeNull();
  });

  it.each([
    ['a dirty tab', true, null],
    ['a clean tab being edited', false, A],
  ])('asks about %s: "Do not reload" keeps the text and asks again only after the next change', async (_, dirty, edited) => {
    const live = liveSetup({ [A]: { text: 'disk\n', mtime: 100 } });
    if (dirty) typeInto(live, A, 'mine\n');
    live.edit.path = edited;
    live.disk.set(A, { text: 'theirs\n', mtime: 200 });
    live.fake.answerDialog(false);
    const round = createWatch(live.store);
    await round();
    expect(live.fake.dialogs.map((d) => [d.kind, d.text, d.options])).toEqual([
      [
        'ask',
        '“a.md” was modified outside the app. Discard the unsaved changes and reload it?',
        { title: 'Lorvex', kind: 'warning', okLabel: 'Reload', cancelLabel: 'Do not reload' },
      ],
    ]);
    expect(live.tab(A)).toMatchObject({ source: dirty ? 'mine\n' : 'disk\n', dirty, mtime: 200 });
    await round();
    expect(live.fake.dialogs).toHaveLength(1);
  });

  it('"Reload" drops the open edit without committing it and shows the file', async () => {
    const live = liveSetup({ [A]: { text: 'disk\n', mtime: 100 } });
    typeInto(live, A, 'mine\n');
    live.edit.path = A;
    live.disk.set(A, { text: 'theirs\n', mtime: 200 });
    live.fake.answerDialog(true);
    await createWatch(live.store)();
    expect(live.edit).toMatchObject({ cancels: 1, commits: 0, path: null });
    expect(live.tab(A)).toMatchObject({ source: 'theirs\n', dirty: false, mtime: 200 });
  });

  it('never reloads silently a tab edited while the file was being read: it asks', async () => {
    const live = liveSetup({ [A]: { text: 'disk\n', mtime: 100 } });
    live.disk.set(A, { text: 'theirs\n', mtime: 200 });
    live.fake.handle('read_text_file', () => {
      typeInto(live, A, 'typed meanwhile\n');
      return 'theirs\n';
    });
    live.fake.answerDialog(false);
    await createWatch(live.store)();
    expect(live.fake.dialogs.map((d) => d.kind)).toEqual(['ask']);
    expect(live.tab(A)).toMatchObject({ source: 'typed meanwhile\n', dirty: true, mtime: 200 });
  });

  it('a re-read that fails keeps the tab and its text, tells why once, and is not retried until the next change', async () => {
    const live = liveSetup({ [A]: { text: 'good\n', mtime: 100 } });
    live.disk.set(A, { text: '', mtime: 200, unreadable: 'stream did not contain valid UTF-8' });
    const round = createWatch(live.store);
    await round();
    await round();
    expect(live.tab(A)).toMatchObject({ source: 'good\n', saved: 'good\n', mtime: 200 });
    expect(live.fake.commands().filter((c) => c === 'read_text_file')).toHaveLength(1);
  });

  it('marks a vanished file missing only after 5 s of failures, and clears it at the first success', async () => {
    const live = liveSetup({ [A]: { text: 'x\n', mtime: 100 } });
    const round = createWatch(live.store);
    const file = live.disk.get(A)!;
    live.disk.delete(A);
    await round();
    live.clock.now += MISSING_AFTER_MS - 1;
    await round();
    expect(live.tab(A)?.missing).toBeFalsy();
    live.clock.now += 1;
    await round();
    expect(live.tab(A)?.missing).toBe(true);
    expect(live.tab(A)?.source).toBe('x\n');
    live.disk.set(A, file);
    await round();
    expect(live.tab(A)?.missing).toBe(false);
    expect(live.store.missingSince.has(A)).toBe(false);
  });

  it.each([
    ['a save is running', (l: ReturnType<typeof liveSetup>) => void (l.store.saving.current = true)],
    ['the tab has no known time', (l: ReturnType<typeof liveSetup>) => l.store.setViews((v) => v.map((x) => ({ ...x, tabs: x.tabs.map((t) => ({ ...t, mtime: null })) })))],
    ['the tab failed to load', (l: ReturnType<typeof liveSetup>) => l.store.setViews((v) => v.map((x) => ({ ...x, tabs: x.tabs.map((t) => ({ ...t, source: null })) })))],
  ])('checks nothing while %s', async (_, arrange) => {
    const live = liveSetup({ [A]: { text: 'x\n', mtime: 100 } });
    arrange(live);
    live.disk.set(A, { text: 'y\n', mtime: 200 });
    await createWatch(live.store)();
    expect(live.fake.commands()).toEqual([]);
  });

  it('runs one round at a time: a tick during an open question is skipped', async () => {
    const live = liveSetup({ [A]: { text: 'disk\n', mtime: 100 } });
    typeInto(live, A, 'mine\n');
    live.disk.set(A, { text: 'theirs\n', mtime: 200 });
    let answer: (v: boolean) => void = () => undefined;
    live.fake.ask = () => new Promise<boolean>((r) => (answer = r));
    const round = createWatch(live.store);
    const first = round();
    await new Promise((r) => setTimeout(r, 0));
    await round();
    expect(live.fake.commands().filter((c) => c === 'stat_mtime')).toHaveLength(1);
    answer(false);
    await first;
  });

  it('asks about every tab at once, then handles the answers in tab order', async () => {
    const B = '/docs/b.md';
    const C = '/docs/c.md';
    const live = liveSetup({ [A]: { text: 'a\n', mtime: 100 }, [B]: { text: 'b\n', mtime: 100 }, [C]: { text: 'c\n', mtime: 100 } });
    for (const p of [A, C]) live.disk.set(p, { text: 'new\n', mtime: 200 });
    let waiting = 0;
    let most = 0;
    live.fake.handle('stat_mtime', async ({ path }) => {
      most = Math.max(most, ++waiting);
      await new Promise((r) => setTimeout(r, 0));
      waiting--;
      return live.disk.get(path as string)!.mtime;
    });
    await createWatch(live.store)();
    expect(most).toBe(3);
    expect(live.fake.commands().filter((c) => c === 'read_text_file')).toHaveLength(2);
    expect([A, B, C].map((p) => live.tab(p)?.source)).toEqual(['new\n', 'b\n', 'new\n']);
  });

  it('does not use an answer that a save overtook', async () => {
    const live = liveSetup({ [A]: { text: 'x\n', mtime: 100 } });
    live.fake.handle('stat_mtime', () => {
      // The file's old time is on its way back while a save writes the file and takes the new time.
      live.disk.set(A, { text: 'x\n', mtime: 300 });
      live.store.setViews((v) => v.map((x) => ({ ...x, tabs: x.tabs.map((t) => ({ ...t, mtime: 300 })) })));
      return 100;
    });
    await createWatch(live.store)();
    expect(live.fake.commands().filter((c) => c === 'read_text_file')).toEqual([]);
    expect(live.fake.dialogs).toEqual([]);
    expect(live.tab(A)?.mtime).toBe(300);
  });
});
