/** What the render benchmark (scripts/bench-render.mjs) measures: the pipeline whole and by step. */
import { VFile } from 'vfile';
import { preprocessSource } from '../src/render/frontmatter';
import { clearPieceCaches, createEngine } from '../src/render/pipeline';
import { parseInPieces, parseInPiecesAway, PieceCache } from '../src/render/pieces';

export { clearPieceCaches } from '../src/render/pipeline';

/** The engine's own stages, without the table dialect and diagrams. */
const engine = createEngine();

/** The element tree of a document. */
export const renderMarkdown = (source: string) => engine.renderMarkdown(source).content;

/** Median milliseconds of the pipeline's parse (no piece remembered), transform and compile steps over `runs` runs. */
export function stageTimes(source: string, runs: number): { parse: number; transform: number; compile: number } {
  const processor = engine.processor;
  const samples = { parse: [] as number[], transform: [] as number[], compile: [] as number[] };
  for (let i = 0; i < runs; i++) {
    const { value, data } = preprocessSource(source);
    const file = new VFile({ value, data });
    let t = performance.now();
    clearPieceCaches();
    const tree = parseInPieces(value, (text) => processor.parse(text) as never, new PieceCache());
    samples.parse.push(performance.now() - t);
    t = performance.now();
    const html = processor.runSync(tree, file);
    samples.transform.push(performance.now() - t);
    t = performance.now();
    processor.stringify(html, file);
    samples.compile.push(performance.now() - t);
  }
  const median = (list: number[]) => list.sort((a, b) => a - b)[Math.floor(list.length / 2)];
  return { parse: median(samples.parse), transform: median(samples.transform), compile: median(samples.compile) };
}

/**
 * Milliseconds of the pipeline's parse (no piece remembered) as the page runs it on its threads: the pieces go to
 * `parseAway`, `ahead` of them out at once, and their trees are joined here.
 */
export async function threadedParseTime(source: string, parseAway: (text: string) => Promise<string>, ahead: number): Promise<number> {
  const processor = engine.processor;
  const { value } = preprocessSource(source);
  clearPieceCaches();
  const t = performance.now();
  await parseInPiecesAway(value, (text) => processor.parse(text) as never, new PieceCache(), parseAway, ahead);
  return performance.now() - t;
}
