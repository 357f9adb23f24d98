// Benchmark of documents of unusual shape: one very long line, lines ended by a lone carriage return, deep raw
// HTML nesting and very wide tables. Prints the pipeline's time by step at growing sizes, so a cost that grows
// faster than the text shows as a ratio well above 2 per doubling. Run with `node scripts/bench-shapes.mjs`.
// The page-side code is the render benchmark's (scripts/bench-render.entry.ts).
// Options: --only=<name substring>, --max=<MB> (largest size of the text shapes, default 2).
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleRenderEngine, numberedText } from './bench-support.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const args = process.argv.slice(2);
const only = args.find((a) => a.startsWith('--only='))?.slice('--only='.length);
const max = Number(args.find((a) => a.startsWith('--max='))?.slice('--max='.length) ?? 2);

const engine = await bundleRenderEngine(root, 'bench-shapes');

const fill = (end, size) => numberedText(end, size);
const mbSizes = [0.25, 0.5, 1, 2, 5, 10, 20].filter((mb) => mb <= max);
const counts = [12_500, 25_000, 50_000, 100_000];
// [name, document of a size, sizes, unit of the sizes]
const shapes = [
  ['one line', (mb) => fill(' ', mb * 1024 * 1024), mbSizes, 'MB'],
  ['lone CR lines', (mb) => fill('\r', mb * 1024 * 1024), mbSizes, 'MB'],
  ['lone CR paragraphs', (mb) => fill('\r\r', mb * 1024 * 1024), mbSizes, 'MB'],
  ['nested divs', (n) => `${'<div>\n'.repeat(n)}x\n${'</div>\n'.repeat(n)}`, counts, 'tags'],
  ['open divs', (n) => `${'<div>\n'.repeat(n)}x\n`, counts, 'tags'],
  ['table columns', (n) => `|${' a |'.repeat(n)}\n|${' - |'.repeat(n)}\n|${' 1 |'.repeat(n)}\n`, counts.map((n) => n / 10), 'cols'],
].filter(([name]) => !only || name.includes(only));

const { loadavg, cpus } = await import('node:os');
console.log(`Node ${process.version}, ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)}; one run per row, milliseconds.`);
console.log('shape                   size     parse  transform   compile     total   ratio to half');
for (const [name, make, sizes, unit] of shapes) {
  let previous = NaN;
  for (const size of sizes) {
    const source = make(size);
    engine.clearPieceCaches();
    const t = engine.stageTimes(source, 1);
    const total = t.parse + t.transform + t.compile;
    const f = (v) => v.toFixed(0).padStart(10);
    console.log(`${name.padEnd(16)}${`${size} ${unit}`.padStart(12)}${f(t.parse)}${f(t.transform)}${f(t.compile)}${f(total)}${(total / previous).toFixed(2).padStart(14)}`);
    previous = total;
  }
}
