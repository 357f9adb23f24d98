/**
 * The change history of one window: per document path, the texts as they were opened, reloaded after an outside
 * change and saved, each with its line differences to the one before. It lives in memory only and ends with the
 * window. Edits inside the window are not versions (undo covers them).
 *
 * The store is outside React's state: it announces changes to subscribers (`subscribe`, `tick`) so the window can
 * render again, and it takes part in the window's per-document memory budget.
 */
import { MAX_VERSIONS } from '../../common/constants';
import type { BudgetHolder, DocBudget, HeldList } from './budget';
import { textBytes } from './budget';
import { countChangeSpots, lineDiff, type Hunk } from './lineDiff';

/** How a version's text came: opened, saved from this window, or changed outside it. */
export type VersionOrigin = 'open' | 'app' | 'ext';

/** One entry of a document's change history. */
export interface Version {
  /** Time of recording, ms since 1970. */
  t: number;
  /** The whole document text. */
  source: string;
  origin: VersionOrigin;
  /** Line differences from the previous entry; null for the first entry of a list. */
  hunks: Hunk[] | null;
  /** `countChangeSpots` of the hunks; 0 without hunks. */
  spots: number;
}

const LIST = 'versions';

/** A first entry has no predecessor: it carries no changes. */
const asFirst = (v: Version): Version => (v.hunks === null ? v : { ...v, hunks: null, spots: 0 });

/** The version lists of one window. */
export class VersionStore implements BudgetHolder {
  private readonly lists = new Map<string, readonly Version[]>();
  private readonly stamps = new WeakMap<Version, number>();
  private readonly listeners = new Set<() => void>();
  private ticks = 0;

  /**
   * @param budget the window's memory budget, shared with the undo stacks
   * @param now the clock (default: `Date.now`)
   */
  constructor(
    private readonly budget: DocBudget,
    private readonly now: () => number = Date.now,
  ) {
    budget.register(this);
  }

  /** Raised on every change of any list (for `useSyncExternalStore`). */
  get tick(): number {
    return this.ticks;
  }

  /** Calls the listener after every change; returns the removal. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The path's versions, oldest first (a new array after every change of that list). */
  versions(path: string): readonly Version[] {
    return this.lists.get(path) ?? [];
  }

  /**
   * Appends a version when the text differs from the path's last one; beyond `MAX_VERSIONS` the oldest goes.
   * @param source the text; absent (a failed load) records nothing
   * @returns the new version, or null when nothing was recorded
   */
  recordVersion(path: string, source: string | null | undefined, origin: VersionOrigin): Version | null {
    if (source === null || source === undefined) return null;
    const list = this.lists.get(path) ?? [];
    const last = list.length > 0 ? list[list.length - 1] : null;
    if (last && last.source === source) return null;
    const hunks = last ? lineDiff(last.source, source) : null;
    const version: Version = { t: this.now(), source, origin, hunks, spots: hunks ? countChangeSpots(hunks, source) : 0 };
    this.stamps.set(version, this.budget.stamp());
    let next = [...list, version];
    if (next.length > MAX_VERSIONS) next = this.withoutOldest(next, next.length - MAX_VERSIONS);
    this.lists.set(path, next);
    this.budget.fit(path);
    this.changed();
    return version;
  }

  /** Moves a path's list to a new path (a followed rename); an existing list at the new path is replaced. */
  moveVersions(from: string, to: string): void {
    const list = this.lists.get(from);
    if (!list || from === to) return;
    this.lists.delete(from);
    this.lists.set(to, list);
    this.changed();
  }

  /**
   * Replaces the path's list with one received from another window (a moved tab): its entries count as added now.
   * @param list the received versions, oldest first
   */
  adoptVersions(path: string, list: readonly Version[]): void {
    let next = list.slice(-MAX_VERSIONS);
    if (next.length > 0) next = [asFirst(next[0]), ...next.slice(1)];
    for (const v of next) this.stamps.set(v, this.budget.stamp());
    if (next.length > 0) this.lists.set(path, next);
    else this.lists.delete(path);
    this.budget.fit(path);
    this.changed();
  }

  /** Forgets the path's list (after its tab was sent to another window). */
  deleteVersions(path: string): void {
    if (this.lists.delete(path)) this.changed();
  }

  held(path: string): readonly HeldList[] {
    const list = this.lists.get(path);
    if (!list || list.length === 0) return [];
    return [{ name: LIST, entries: list.map((v) => ({ bytes: textBytes(v.source), stamp: this.stamps.get(v) ?? 0 })) }];
  }

  drop(path: string, name: string, count: number): void {
    const list = this.lists.get(path);
    if (name !== LIST || !list || count <= 0) return;
    const next = this.withoutOldest(list, count);
    if (next.length > 0) this.lists.set(path, next);
    else this.lists.delete(path);
    this.changed();
  }

  /** The list without its `count` oldest entries; the new oldest loses its changes. */
  private withoutOldest(list: readonly Version[], count: number): Version[] {
    const rest = list.slice(count);
    if (rest.length === 0) return rest;
    const first = asFirst(rest[0]);
    if (first !== rest[0]) this.stamps.set(first, this.stamps.get(rest[0]) ?? 0);
    rest[0] = first;
    return rest;
  }

  private changed(): void {
    this.ticks++;
    for (const listener of [...this.listeners]) listener();
  }
}
