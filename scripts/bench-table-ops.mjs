// Table-operation benchmark: one toolbar operation on a 2,000-row table inside a 1 MB document (the operation
// alone, and with the rendering of its result), beside a full render of the same document. Run with
// `npm run bench:table-ops` (options: --quick).
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpus, loadavg } from 'node:os';
import { bundleEntry, installPageDom } from './bench-support.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const quick = process.argv.includes('--quick');

// The page's DOM, for React.
await installPageDom(['Node', 'NodeFilter', 'Element', 'HTMLElement', 'Text', 'DOMParser', 'MutationObserver', 'getComputedStyle', 'requestAnimationFrame', 'cancelAnimationFrame']);
const bench = await bundleEntry(root, 'scripts/bench-table-ops.entry.tsx', 'bench-table-ops');

// A 2,000-row table in the middle of about 1 MB of paragraphs.
const paragraph = 'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore.';
const rows = Array.from({ length: 2000 }, (_, i) => `| item ${i} | ${(i * 37) % 1000} | note ${i % 13} with \\| pipe | \`code ${i}\` |`);
const table = ['| Name | Count | Note | Code |', '|:--|--:|:-:|---|', ...rows].join('\n');
const half = Array.from({ length: 4400 }, (_, i) => `${paragraph} ${i}`).join('\n\n');
let source = `# Report\n\n${half}\n\n${table}\n\n${half}\n`;
const start = source.indexOf('| Name');

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (t) => (t >= 100 ? t.toFixed(0) : t.toFixed(1)).padStart(9);
const runs = quick ? 3 : 7;
const ops = [
  ['insert a row', { type: 'insRow', row: 1000 }],
  ['move a column', { type: 'moveCol', col: 1, dir: 1 }],
  ['align a column', { type: 'align', col: 2, align: 'right' }],
];

console.log(`Node ${process.version}, ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)}; median of ${runs} runs, milliseconds (jsdom page).`);
console.log(`document ${(source.length / 1024 / 1024).toFixed(2)} MB, table of ${rows.length} rows at offset ${start}`);
bench.show(source);
const full = [];
for (let i = 0; i < runs; i++) {
  const t = performance.now();
  bench.show(source, true);
  full.push(performance.now() - t);
}
const f = median(full);
console.log(`full render                     ${ms(f)}`);
console.log('operation            alone   with its render   (with render) / full');
for (const [name, op] of ops) {
  const alone = [];
  const whole = [];
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    const next = bench.operate(source, start, op);
    alone.push(performance.now() - t);
    t = performance.now();
    bench.operate(source, start, op);
    bench.show(next);
    whole.push(performance.now() - t);
  }
  const w = median(whole);
  console.log(`${name.padEnd(16)} ${ms(median(alone))}   ${ms(w)}         ${(w / f).toFixed(2)}x`);
}
