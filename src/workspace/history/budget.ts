/**
 * The memory budget of one window's per-document texts. The undo and redo stacks and the change history hold
 * whole copies of a document; together they may keep at most `DOC_BUDGET_BYTES` per document, so a large document
 * can never exhaust the page's memory. When a store grows past the budget, the oldest held texts go first, across
 * all stores of the document, each list losing entries only from its old end; the newest undo step always stays.
 *
 * Stores take part as holders: they stamp each text they add with `stamp()` (a window-wide order of additions),
 * show their lists through `held`, and drop entries when told to. Each store calls `fit` after adding a text.
 */

/** Text the undo, redo and version stores may hold together for one document (64 MB). */
export const DOC_BUDGET_BYTES = 64 * 1024 * 1024;

/** Memory of a text in the page: two bytes per UTF-16 code unit. */
export const textBytes = (text: string): number => text.length * 2;

/** One held text as the budget sees it. */
export interface HeldText {
  /** `textBytes` of the text. */
  bytes: number;
  /** `stamp()` taken when the text was added; smaller is older. */
  stamp: number;
}

/** One list of held texts of a document. */
export interface HeldList {
  /** The list's name, passed back to `drop`. */
  name: string;
  /** Oldest first (a stack's bottom first). */
  entries: readonly HeldText[];
  /** The newest entry must stay (the newest undo step). */
  keepNewest?: boolean;
}

/** A store that keeps texts per document. */
export interface BudgetHolder {
  /** The store's lists for a document (none when it holds nothing for it). */
  held(path: string): readonly HeldList[];
  /** Drops the `count` oldest entries of the named list of a document. */
  drop(path: string, list: string, count: number): void;
}

/**
 * How many entries each list must lose so that the texts fit: the globally oldest droppable entry goes first, each
 * list from its old end.
 * @param lists every list of one document, from all holders
 * @param limit bytes allowed (default: `DOC_BUDGET_BYTES`)
 * @returns per list index, the number of oldest entries to drop (0 for lists that keep all)
 */
export function overBudget(lists: readonly HeldList[], limit: number = DOC_BUDGET_BYTES): number[] {
  const cut = lists.map(() => 0);
  let total = 0;
  for (const list of lists) for (const entry of list.entries) total += entry.bytes;
  while (total > limit) {
    let pick = -1;
    for (let k = 0; k < lists.length; k++) {
      const { entries, keepNewest } = lists[k];
      const room = entries.length - (keepNewest ? 1 : 0);
      if (cut[k] >= room) continue;
      if (pick < 0 || entries[cut[k]].stamp < lists[pick].entries[cut[pick]].stamp) pick = k;
    }
    if (pick < 0) break;
    total -= lists[pick].entries[cut[pick]].bytes;
    cut[pick]++;
  }
  return cut;
}

/** The budget of one window: its holders, the stamp counter, and the fitting of a document's texts. */
export class DocBudget {
  private readonly holders = new Set<BudgetHolder>();
  private counter = 0;

  /** @param limit bytes allowed per document (default: `DOC_BUDGET_BYTES`) */
  constructor(readonly limit: number = DOC_BUDGET_BYTES) {}

  /** The next stamp: strictly increasing within the window. */
  stamp(): number {
    return ++this.counter;
  }

  /**
   * Adds a store to the budget.
   * @returns the removal
   */
  register(holder: BudgetHolder): () => void {
    this.holders.add(holder);
    return () => this.holders.delete(holder);
  }

  /** Drops the oldest texts of the document, across all holders, until they fit. */
  fit(path: string): void {
    const owners: BudgetHolder[] = [];
    const lists: HeldList[] = [];
    for (const holder of this.holders) {
      for (const list of holder.held(path)) {
        owners.push(holder);
        lists.push(list);
      }
    }
    const cut = overBudget(lists, this.limit);
    cut.forEach((count, k) => {
      if (count > 0) owners[k].drop(path, lists[k].name, count);
    });
  }
}
