/**
 * The undo and redo stacks of one window: per document path, whole earlier texts, most recent last. They take part
 * in the window's per-document memory budget with the change history: the oldest texts go first, the newest undo
 * step always stays.
 */
import { UNDO_DEPTH } from '../../common/constants';
import type { BudgetHolder, DocBudget, HeldList } from '../history/budget';
import { textBytes } from '../history/budget';

interface Entry {
  text: string;
  stamp: number;
}

interface Stacks {
  undo: Entry[];
  redo: Entry[];
}

/** What a tab carries to another window. */
export interface UndoLists {
  undo: string[];
  redo: string[];
}

export class UndoStore implements BudgetHolder {
  private readonly stacks = new Map<string, Stacks>();

  /** @param budget the window's memory budget, shared with the change history */
  constructor(private readonly budget: DocBudget) {
    budget.register(this);
  }

  private of(path: string): Stacks {
    let s = this.stacks.get(path);
    if (!s) this.stacks.set(path, (s = { undo: [], redo: [] }));
    return s;
  }

  private entry(text: string): Entry {
    return { text, stamp: this.budget.stamp() };
  }

  /** A new step: the text before it goes on the undo list (the oldest beyond `UNDO_DEPTH` goes), redo is emptied. */
  push(path: string, previous: string): void {
    const s = this.of(path);
    s.undo.push(this.entry(previous));
    if (s.undo.length > UNDO_DEPTH) s.undo.splice(0, s.undo.length - UNDO_DEPTH);
    s.redo = [];
    this.budget.fit(path);
  }

  /** The undo (or redo) list's size. */
  size(path: string, redo = false): number {
    const s = this.stacks.get(path);
    return s ? (redo ? s.redo : s.undo).length : 0;
  }

  /** The text `back` entries from the top of a list (0: the top), or null. */
  peek(path: string, redo = false, back = 0): string | null {
    const list = redo ? this.stacks.get(path)?.redo : this.stacks.get(path)?.undo;
    const e = list?.[list.length - 1 - back];
    return e ? e.text : null;
  }

  /** Takes the top text of a list off, or null when it is empty. */
  pop(path: string, redo = false): string | null {
    const s = this.stacks.get(path);
    const e = s ? (redo ? s.redo : s.undo).pop() : undefined;
    return e ? e.text : null;
  }

  /** Puts a text on a list without trimming or clearing the other one (the swap of undo and redo). */
  put(path: string, text: string, redo: boolean): void {
    const s = this.of(path);
    (redo ? s.redo : s.undo).push(this.entry(text));
    this.budget.fit(path);
  }

  /** Forgets a path's stacks (open, reload, close). */
  clear(path: string): void {
    this.stacks.delete(path);
  }

  /** Moves a path's stacks to a new path (a followed rename). */
  move(from: string, to: string): void {
    const s = this.stacks.get(from);
    if (!s || from === to) return;
    this.stacks.delete(from);
    this.stacks.set(to, s);
  }

  /** The stacks as texts, for a tab sent to another window. */
  export(path: string): UndoLists {
    const s = this.stacks.get(path);
    return { undo: s?.undo.map((e) => e.text) ?? [], redo: s?.redo.map((e) => e.text) ?? [] };
  }

  /** Takes the stacks of a tab received from another window. */
  adopt(path: string, lists: UndoLists): void {
    this.stacks.set(path, {
      undo: lists.undo.slice(-UNDO_DEPTH).map((t) => this.entry(t)),
      redo: lists.redo.map((t) => this.entry(t)),
    });
    this.budget.fit(path);
  }

  held(path: string): readonly HeldList[] {
    const s = this.stacks.get(path);
    if (!s) return [];
    const view = (list: Entry[]) => list.map((e) => ({ bytes: textBytes(e.text), stamp: e.stamp }));
    return [
      { name: 'undo', entries: view(s.undo), keepNewest: true },
      { name: 'redo', entries: view(s.redo) },
    ];
  }

  drop(path: string, list: string, count: number): void {
    const s = this.stacks.get(path);
    if (!s || count <= 0) return;
    if (list === 'undo') s.undo.splice(0, count);
    else if (list === 'redo') s.redo.splice(0, count);
  }
}
