/** What the render benchmark (scripts/bench-render.mjs) measures: the pipeline whole and by step. */
import { VFile } from 'vfile';
import { preprocessSource } from './frontmatter';
import { clearPieceCaches, markdownProcessor } from './pipeline';
import { parseInPieces, PieceCache } from './pieces';

export { renderMarkdown, clearPieceCaches } from './pipeline';

/** Median milliseconds of the pipeline's parse (no piece remembered), transform and compile steps over `runs` runs. */
export function stageTimes(source: string, runs: number): { parse: number; transform: number; compile: number } {
  const samples = { parse: [] as number[], transform: [] as number[], compile: [] as number[] };
  for (let i = 0; i < runs; i++) {
    const { value, data } = preprocessSource(source);
    const file = new VFile({ value, data });
    let t = performance.now();
    clearPieceCaches();
    const tree = parseInPieces(value, (text) => markdownProcessor.parse(text) as never, new PieceCache());
    samples.parse.push(performance.now() - t);
    t = performance.now();
    const html = markdownProcessor.runSync(tree, file);
    samples.transform.push(performance.now() - t);
    t = performance.now();
    markdownProcessor.stringify(html, file);
    samples.compile.push(performance.now() - t);
  }
  const median = (list: number[]) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
  return { parse: median(samples.parse), transform: median(samples.transform), compile: median(samples.compile) };
}
