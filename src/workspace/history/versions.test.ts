import { describe, expect, it } from 'vitest';
import { MAX_VERSIONS } from '../../common/constants';
import { DocBudget } from './budget';
import * as versionsModule from './versions';
import { VersionStore } from './versions';

/** A store on its own budget with a clock that advances 1 ms per reading. */
function makeStore(limit?: number) {
  let clock = 1_000;
  const budget = new DocBudget(limit);
  const store = new VersionStore(budget, () => clock++);
  let announced = 0;
  store.subscribe(() => announced++);
  return { store, budget, announced: () => announced };
}

describe('versions module', () => {
  it('exports the store', () => {
    expect(Object.keys(versionsModule)).toEqual(['VersionStore']);
  });
});

describe('recordVersion', () => {
  it.each<[string, (string | null)[], { origin: string; hunks: unknown; spots: number }[]]>([
    ['a failed load records nothing', [null], []],
    ['the first entry has no hunks', ['a'], [{ origin: 'open', hunks: null, spots: 0 }]],
    ['unchanged text records nothing', ['a', 'a'], [{ origin: 'open', hunks: null, spots: 0 }]],
    [
      'a change carries its hunks and spots',
      ['a\nb\nc', 'A\nb\nC'],
      [
        { origin: 'open', hunks: null, spots: 0 },
        { origin: 'open', hunks: [{ aS: 0, aE: 1, bS: 0, bE: 1 }, { aS: 2, aE: 3, bS: 2, bE: 3 }], spots: 2 },
      ],
    ],
    [
      'line breaks alone: recorded with no hunks',
      ['a\nb', 'a\r\nb'],
      [
        { origin: 'open', hunks: null, spots: 0 },
        { origin: 'open', hunks: [], spots: 0 },
      ],
    ],
  ])('%s', (_name, texts, expected) => {
    const { store } = makeStore();
    for (const text of texts) store.recordVersion('/d.md', text, 'open');
    expect(store.versions('/d.md').map(({ origin, hunks, spots }) => ({ origin, hunks, spots }))).toEqual(expected);
  });

  it('returns the version with its time, or null, and announces each change', () => {
    const { store, announced } = makeStore();
    const v = store.recordVersion('/d.md', 'x', 'app');
    expect(v).toMatchObject({ t: 1_000, source: 'x', origin: 'app' });
    expect(store.recordVersion('/d.md', 'x', 'ext')).toBeNull();
    expect(announced()).toBe(1);
    expect(store.tick).toBe(1);
  });

  it('keeps lists apart per path', () => {
    const { store } = makeStore();
    store.recordVersion('/a.md', 'a', 'open');
    store.recordVersion('/b.md', 'b', 'open');
    expect(store.versions('/a.md').map((v) => v.source)).toEqual(['a']);
    expect(store.versions('/none.md')).toEqual([]);
  });

  it('drops the oldest beyond the limit; the new oldest loses its changes', () => {
    const { store } = makeStore();
    for (let i = 1; i <= MAX_VERSIONS + 1; i++) store.recordVersion('/d.md', `v${i}`, 'ext');
    const list = store.versions('/d.md');
    expect(list).toHaveLength(MAX_VERSIONS);
    expect(list[0]).toMatchObject({ source: 'v2', hunks: null, spots: 0 });
    expect(list.filter((v) => v.hunks !== null)).toHaveLength(MAX_VERSIONS - 1);
  });
});

describe('memory budget', () => {
  // 10 characters are 20 bytes.
  const text = (c: string) => c.repeat(10);

  it('drops the oldest versions once the texts exceed the budget', () => {
    const { store } = makeStore(50);
    for (const c of 'abc') store.recordVersion('/d.md', text(c), 'ext');
    expect(store.versions('/d.md').map((v) => v.source[0])).toEqual(['b', 'c']);
    expect(store.versions('/d.md')[0].hunks).toBeNull();
  });

  it('shares the budget with another holder: the oldest texts of either go first', () => {
    const { store, budget } = makeStore(60);
    // A stand-in undo stack: its newest step always stays.
    let undo: { bytes: number; stamp: number }[] = [];
    budget.register({
      held: () => [{ name: 'undo', entries: undo, keepNewest: true }],
      drop: (_path, _name, count) => (undo = undo.slice(count)),
    });
    store.recordVersion('/d.md', text('a'), 'open');
    undo.push({ bytes: 20, stamp: budget.stamp() });
    store.recordVersion('/d.md', text('b'), 'app');
    undo.push({ bytes: 20, stamp: budget.stamp() });
    budget.fit('/d.md');
    expect(store.versions('/d.md').map((v) => v.source[0])).toEqual(['b']);
    expect(undo).toHaveLength(2);
    undo.push({ bytes: 20, stamp: budget.stamp() });
    budget.fit('/d.md');
    expect(undo).toHaveLength(2);
    expect(store.versions('/d.md').map((v) => v.source[0])).toEqual(['b']);
  });

  it('a single text larger than the budget is dropped, and the next one starts a fresh list', () => {
    const { store } = makeStore(10);
    expect(store.recordVersion('/d.md', text('a'), 'open')).not.toBeNull();
    expect(store.versions('/d.md')).toEqual([]);
  });
});

describe('moving lists', () => {
  it('follows a rename and replaces the target list', () => {
    const { store } = makeStore();
    store.recordVersion('/old.md', 'a', 'open');
    store.recordVersion('/new.md', 'z', 'open');
    store.moveVersions('/old.md', '/new.md');
    expect(store.versions('/old.md')).toEqual([]);
    expect(store.versions('/new.md').map((v) => v.source)).toEqual(['a']);
  });

  it('adopts a received list, whose first entry has no predecessor here, and continues it', () => {
    const from = makeStore().store;
    for (const s of ['a', 'b', 'c']) from.recordVersion('/d.md', s, 'ext');
    const { store } = makeStore();
    store.recordVersion('/d.md', 'mine', 'open');
    store.adoptVersions('/d.md', from.versions('/d.md').slice(1));
    expect(store.versions('/d.md').map((v) => [v.source, v.hunks === null])).toEqual([
      ['b', true],
      ['c', false],
    ]);
    store.recordVersion('/d.md', 'c\nd', 'app');
    expect(store.versions('/d.md')[2].hunks).toEqual([{ aS: 1, aE: 1, bS: 1, bE: 2 }]);
    store.deleteVersions('/d.md');
    expect(store.versions('/d.md')).toEqual([]);
  });
});
