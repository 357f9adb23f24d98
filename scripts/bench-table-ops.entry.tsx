/** What the table-operation benchmark (scripts/bench-table-ops.mjs) runs: a full render into the page, and one operation. */
export { show } from './bench-page.entry';
import { applyTableOp, type TableOp } from '../src/workspace/table/ops';

/** The operation alone: the new source. */
export function operate(source: string, start: number, op: TableOp): string {
  const result = applyTableOp(source, start, op, '\n');
  if (!result) throw new Error('the operation did not apply');
  return result.src;
}
