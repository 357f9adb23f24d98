import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { closeTabs, createCloseHandler } from './close';
import { liveSetup, typeInto } from './testing/liveHarness';

afterEach(() => setBridge(null));

const A = '/docs/a.md';
const B = '/docs/b.md';

describe('closing tabs', () => {
  it.each<[string, string[], boolean[], string[], string[]]>([
    ['clean tabs close without a question', [], [], [], []],
    ['one dirty tab, "No": nothing closes', [A], [false], ['“a.md” has unsaved changes.\nClose without saving?'], [A, B]],
    ['one dirty tab, "Yes": closes', [A], [true], ['“a.md” has unsaved changes.\nClose without saving?'], []],
    [
      'two dirty tabs: one question listing both',
      [A, B],
      [false],
      ['The following tabs have unsaved changes:\n• a.md\n• b.md\nClose without saving?'],
      [A, B],
    ],
  ])('%s', async (_, dirty, answers, questions, left) => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 1 }, [B]: { text: 'b', mtime: 1 } });
    for (const p of dirty) typeInto(live, p, 'changed');
    live.fake.answerDialog(...answers);
    await closeTabs(live.store, 1, [A, B]);
    expect(live.fake.dialogs.map((d) => d.text)).toEqual(questions);
    expect(live.views()[0].tabs.map((t) => t.path)).toEqual(left);
  });
});

describe('closing the window', () => {
  it.each<[string, (l: ReturnType<typeof liveSetup>) => void, boolean[], boolean, string | null]>([
    ['without unsaved changes: no question, session written, destroyed', () => undefined, [], true, null],
    ['unsaved changes, "Yes": destroyed', (l) => typeInto(l, A, 'x'), [true], true, 'Unsaved changes: 1\nQuit without saving?'],
    ['unsaved changes, "No": kept, restart withdrawn', (l) => typeInto(l, A, 'x'), [false], false, 'Unsaved changes: 1\nQuit without saving?'],
    ['an open edit that cannot be committed counts', (l) => void (l.edit.path = B), [false], false, 'Unsaved changes: 1\nQuit without saving?'],
  ])('%s', async (_, arrange, answers, destroyed, question) => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 1 }, [B]: { text: 'b', mtime: 1 } });
    arrange(live);
    live.fake.answerDialog(...answers);
    let sessions = 0;
    await createCloseHandler(live.store, async () => void sessions++)();
    expect(live.fake.dialogs.map((d) => d.text)).toEqual(question ? [question] : []);
    expect(live.fake.currentWindow.state.destroyed).toBe(destroyed);
    expect(sessions).toBe(destroyed ? 1 : 0);
    expect(live.fake.commands().includes('update_restart')).toBe(!destroyed);
    if (!destroyed) expect(live.fake.invokes.find((c) => c.command === 'update_restart')?.args).toEqual({ restart: false });
  });

  it('a failing session write does not keep the window open', async () => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 1 } });
    await createCloseHandler(live.store, () => Promise.reject(new Error('disk full')))();
    expect(live.fake.currentWindow.state.destroyed).toBe(true);
  });
});
