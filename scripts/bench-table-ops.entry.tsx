/** What the table-operation benchmark (scripts/bench-table-ops.mjs) runs: a full render into the page, and one operation. */
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { createEngine } from '../src/render';
import { tableDialect } from '../src/render/table';
import { applyTableOp, type TableOp } from '../src/workspace/table/ops';

/** The main page's engine, without diagrams (they need a browser). */
const engine = createEngine({ tableDialect });

let root: Root | null = null;
let seq = 0;

/** Renders a document and mounts it the way a view shows it (the article is rebuilt on every render serial). */
export function show(source: string): void {
  if (!root) {
    const view = document.createElement('section');
    document.body.append(view);
    root = createRoot(view);
  }
  const { content } = engine.renderMarkdown(source);
  seq++;
  flushSync(() =>
    root!.render(
      <article key={seq} className="doc">
        {content}
      </article>,
    ),
  );
}

/** The operation alone: the new source. */
export function operate(source: string, start: number, op: TableOp): string {
  const result = applyTableOp(source, start, op, '\n');
  if (!result) throw new Error('the operation did not apply');
  return result.src;
}
