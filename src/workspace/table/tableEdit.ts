/**
 * The window's table edits over the edit controller: a toolbar operation on the edited table, deleting a table, and
 * a new table or horizontal rule in place of an empty block. Each is one source change (one undo step); editing goes
 * on in the cell the change points to.
 */
import { bridge } from '../../common/bridge';
import { APP_TITLE } from '../../common/constants';
import { translate } from '../../common/i18n';
import type { EditController } from '../edit/controller';
import { parseRange, sessionOf } from '../edit/editSession';
import { blankPrefix, insertBlockAt, insertContinuation, lineBreakOf, linePrefix, lineStart, removeBlock, spliceBlock, tableSkeleton } from '../edit/source';
import { applyTableOp, readTableAt, type TableOp } from './ops';

/**
 * Commits the open session, then applies an operation to the table at a position and opens a cell session on its
 * target cell. A refused commit stops here: the session and its text stay.
 * @param tablePos the table's `data-tablepos` ("start:end")
 */
export function tableOp(edit: EditController, viewId: number, path: string, tablePos: string, op: TableOp): void {
  const range = parseRange(tablePos);
  if (!range) return;
  const result = edit.commitEdit();
  if (result.rejected) return;
  let start = range[0];
  const committed = result.changed && result.path === path;
  if (committed && result.end !== undefined && result.delta !== undefined && result.end <= start) start += result.delta;
  const source = committed && result.source !== undefined ? result.source : edit.store.sourceOf(path);
  if (source === null) return;
  const next = applyTableOp(source, start, op, lineBreakOf(source));
  if (!next) return;
  edit.setSource(path, next.src, source);
  edit.setEditing({ viewId, path, kind: 'cell', pos: next.cell, caret: 'end', html0: null });
}

/**
 * Asks, then deletes the table at a position with the dialect's settings comment right above it (which would
 * otherwise apply to the next table). The text typed into the open cell is dropped.
 */
export async function deleteTable(edit: EditController, path: string, tablePos: string): Promise<void> {
  const range = parseRange(tablePos);
  if (!range) return;
  const yes = await bridge()
    .ask(translate('edit.confirmDeleteTable'), { title: APP_TITLE, kind: 'warning' })
    .catch(() => false);
  if (!yes) return;
  edit.cancelEdit();
  const source = edit.store.sourceOf(path);
  // The text may have changed meanwhile: only a table that still starts there goes.
  const table = source === null ? null : readTableAt(source, range[0]);
  if (source === null || !table) return;
  const removed = removeBlock(source, table.settingsStart ?? table.start, table.end, lineBreakOf(source));
  edit.setSource(path, removed.src, source);
}

/** A new empty table (rows counting the header) or a horizontal rule in place of the edited empty block. */
export function insertNewBlock(edit: EditController, block: { rows: number; columns: number } | 'rule'): void {
  const session = sessionOf(edit.editingRef.current);
  if (!session || (session.kind !== 'block' && session.kind !== 'insert')) return;
  const source = edit.store.sourceOf(session.path);
  if (source === null || edit.hasDisallowedHtml()) return;
  const nl = lineBreakOf(source);
  const text = block === 'rule' ? '***' : tableSkeleton(nl, block.rows, block.columns);
  let placed: { src: string; start: number };
  if (session.kind === 'insert' && session.cont) {
    const cont = session.cont;
    // Only after a list item: the new block stands after it, at its indentation.
    if (cont.tag !== 'LI') return;
    const indented = text.split(nl).join(nl + blankPrefix(cont.pre));
    placed = insertContinuation(source, cont.at, cont.pre, indented, false, nl);
  } else if (session.kind === 'insert') {
    const before = parseRange(session.beforeKey);
    placed = insertBlockAt(source, before ? lineStart(source, before[0]) : source.length, text, nl);
  } else {
    const range = parseRange(session.pos);
    if (!range) return;
    const prefix = linePrefix(source, range[0]);
    // A paragraph inside a quote or a list item: the new block takes its place and its line prefix, so it stays there.
    placed =
      prefix === ''
        ? spliceBlock(source, range[0], range[1], text, false, nl)
        : { src: source.slice(0, range[0]) + text.split(nl).join(nl + blankPrefix(prefix)) + source.slice(range[1]), start: range[0] };
  }
  edit.setSource(session.path, placed.src, source);
  if (block === 'rule') return edit.setEditing(null);
  const cell = placed.start + 2;
  edit.setEditing({ viewId: session.viewId, path: session.path, kind: 'cell', pos: `${cell}:${cell}`, caret: 'end', html0: '' });
}
