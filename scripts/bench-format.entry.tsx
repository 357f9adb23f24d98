/** What the format benchmark (scripts/bench-format.mjs) runs: a full render, and bold over selected paragraphs. */
import { docView, show } from './bench-page.entry';

export { show };
import { inlineStyleTransform, multiBlockSelection, rewriteBlocks } from '../src/workspace/edit/multiBlock';

/**
 * Bold over `count` paragraphs from the `from`-th on: the selection read as blocks, every block rewritten, the new
 * text rendered into the page. Answers the new text and the time of each step.
 */
export function boldOnce(source: string, from: number, count: number): { src: string; select: number; rewrite: number; render: number } {
  const doc = docView().querySelector('.doc')!;
  const paragraphs = doc.querySelectorAll('p[data-pos]');
  if (!paragraphs[from + count - 1]) throw new Error(`${paragraphs.length} paragraphs shown, ${doc.querySelectorAll("[data-run-range]").length} runs away`);
  const range = document.createRange();
  range.setStart(paragraphs[from], 0);
  const last = paragraphs[from + count - 1];
  range.setEnd(last, last.childNodes.length);
  let t = performance.now();
  const blocks = multiBlockSelection(range, doc);
  if (!blocks || blocks.pos.length !== count) throw new Error(`selection gave ${blocks?.pos.length ?? 'nothing'}`);
  const select = performance.now() - t;
  t = performance.now();
  const byPos = new Map(Array.from(paragraphs).map((p) => [p.getAttribute('data-pos')!, p]));
  const find = (pos: string) => byPos.get(pos) ?? null;
  const result = rewriteBlocks(source, blocks.pos, find, inlineStyleTransform(blocks.pos.map((p) => find(p)!), 'strong'));
  if (!result) throw new Error('nothing changed');
  const rewrite = performance.now() - t;
  t = performance.now();
  show(result.src);
  return { src: result.src, select, rewrite, render: performance.now() - t };
}
