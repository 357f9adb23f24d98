import { describe, expect, it } from 'vitest';
import * as budgetModule from './budget';
import { DocBudget, DOC_BUDGET_BYTES, overBudget, textBytes, type BudgetHolder, type HeldList } from './budget';

/** A list from [bytes, stamp] pairs, oldest first. */
const list = (name: string, entries: [number, number][], keepNewest = false): HeldList => ({
  name,
  entries: entries.map(([bytes, stamp]) => ({ bytes, stamp })),
  keepNewest,
});

describe('budget module', () => {
  it('exports its surface', () => {
    expect(Object.keys(budgetModule).sort()).toEqual(['DOC_BUDGET_BYTES', 'DocBudget', 'overBudget', 'textBytes']);
    expect(DOC_BUDGET_BYTES).toBe(64 * 1024 * 1024);
    expect(textBytes('ab\u00e9')).toBe(6);
  });
});

describe('overBudget', () => {
  it.each<[string, HeldList[], number, number[]]>([
    ['nothing held', [], 10, []],
    ['within the limit', [list('undo', [[4, 1]], true), list('versions', [[6, 2]])], 10, [0, 0]],
    ['exactly at the limit keeps all', [list('versions', [[5, 1], [5, 2]])], 10, [0]],
    ['one list loses its oldest', [list('versions', [[5, 1], [5, 2], [5, 3]])], 10, [1]],
    [
      'oldest across lists go first',
      [list('undo', [[4, 2], [4, 5]], true), list('redo', [[4, 6]]), list('versions', [[4, 1], [4, 3]])],
      12,
      [1, 0, 1],
    ],
    ['the newest undo step stays even alone over the limit', [list('undo', [[50, 1], [50, 2]], true)], 10, [1]],
    [
      'the newest undo step stays while other lists empty out',
      [list('undo', [[30, 9]], true), list('redo', [[1, 10]]), list('versions', [[30, 1], [30, 2]])],
      20,
      [0, 1, 2],
    ],
    [
      'after its older steps, the kept undo step is passed over',
      [list('undo', [[10, 1], [10, 4]], true), list('versions', [[10, 2], [10, 3]])],
      25,
      [1, 1],
    ],
  ])('%s', (_name, lists, limit, expected) => {
    expect(overBudget(lists, limit)).toEqual(expected);
  });
});

describe('DocBudget', () => {
  /** A recording holder with lists of [bytes, stamp] per path. */
  function holder(lists: Record<string, HeldList[]>) {
    const dropped: [string, string, number][] = [];
    const h: BudgetHolder = {
      held: (path) => lists[path] ?? [],
      drop: (path, name, count) => dropped.push([path, name, count]),
    };
    return { h, dropped };
  }

  it('fits one document across holders and leaves other documents alone', () => {
    const budget = new DocBudget(10);
    const undo = holder({ a: [list('undo', [[4, 2], [4, 4]], true), list('redo', [])], b: [list('undo', [[99, 1]], true)] });
    const versions = holder({ a: [list('versions', [[4, 1], [4, 3]])] });
    budget.register(undo.h);
    budget.register(versions.h);
    budget.fit('a');
    expect(undo.dropped).toEqual([['a', 'undo', 1]]);
    expect(versions.dropped).toEqual([['a', 'versions', 1]]);
  });

  it('forgets a removed holder and stamps in strictly rising order', () => {
    const budget = new DocBudget(1);
    const gone = holder({ a: [list('versions', [[5, 1]])] });
    budget.register(gone.h)();
    budget.fit('a');
    expect(gone.dropped).toEqual([]);
    const s1 = budget.stamp();
    expect(budget.stamp()).toBeGreaterThan(s1);
  });
});
