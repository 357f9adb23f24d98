// Format benchmark: bold over 500 selected paragraphs of a 1 MB document (selection read as blocks, the blocks
// rewritten, the new text rendered), beside a full render of the same document. Run with
// `node scripts/bench-format.mjs` (options: --quick). Goal: the whole bold at most 1.5 times a full render.
// Measured on the shared build machine (load average about 35, medians of 7, jsdom): full render 515 ms, selection
// 19 ms, rewrite 128 ms, render after 468 ms, bold total 633 ms = 1.23x. Before the selection walked only its own part
// of the document and the new texts were joined once: selection 15 s, rewrite 750 ms (24x).
import { rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { cpus, loadavg } from 'node:os';
import { numberedText } from './bench-support.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const quick = process.argv.includes('--quick');

const { JSDOM } = await import('jsdom');
const dom = new JSDOM('<!doctype html><html><body></body></html>', { pretendToBeVisual: true });
for (const name of ['window', 'document', 'navigator', 'Node', 'NodeFilter', 'Element', 'HTMLElement', 'Text', 'Range', 'DOMParser', 'MutationObserver', 'getComputedStyle', 'requestAnimationFrame', 'cancelAnimationFrame']) {
  if (!(name in globalThis) || name === 'window' || name === 'document' || name === 'navigator') {
    Object.defineProperty(globalThis, name, { value: name === 'window' ? dom.window : dom.window[name], configurable: true, writable: true });
  }
}

const { build } = await import('vite');
const react = (await import('@vitejs/plugin-react')).default;
const out = join(root, 'node_modules/.cache/bench-format');
await build({
  configFile: false,
  root,
  logLevel: 'warn',
  plugins: [react()],
  build: { ssr: join(root, 'scripts/bench-format.entry.tsx'), outDir: out, emptyOutDir: true, minify: false },
});
const bench = await import(pathToFileURL(join(out, 'bench-format.entry.js')).href);
rmSync(out, { recursive: true, force: true });

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (t) => (t >= 100 ? t.toFixed(0) : t.toFixed(1)).padStart(8);

// Paragraphs of a few sentences each, about 1 MB, under a heading every 1500 paragraphs (sections of fewer blocks
// than a lazy run: the whole document is mounted, as a selection of 500 blocks needs).
const sentences = numberedText(' ', 1_000_000).split('. ');
const paras = [];
for (let i = 0; i < sentences.length; i += 3) paras.push(sentences.slice(i, i + 3).join('. ').trim());
let source = paras.map((p, i) => (i % 1500 === 0 ? `# Part ${i / 1500}\n\n${p}` : p)).join('\n\n') + '\n';
const runs = quick ? 3 : 7;
console.log(`Node ${process.version}, ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)}; median of ${runs} runs, milliseconds (jsdom page).`);
console.log(`document ${(source.length / 1024).toFixed(0)} KB, ${paras.length} paragraphs; bold over 500 of them (on, then off again)`);
bench.show(source);
const full = [];
const steps = { select: [], rewrite: [], render: [], total: [] };
for (let i = 0; i < runs; i++) {
  let t = performance.now();
  bench.show(source, true);
  full.push(performance.now() - t);
  const r = bench.boldOnce(source, 2000, 500);
  source = r.src;
  for (const k of ['select', 'rewrite', 'render']) steps[k].push(r[k]);
  steps.total.push(r.select + r.rewrite + r.render);
}
const f = median(full);
const total = median(steps.total);
console.log('full render   selection   rewrite   render after   bold total   total / full');
console.log(`${ms(f)}     ${ms(median(steps.select))}  ${ms(median(steps.rewrite))}     ${ms(median(steps.render))}     ${ms(total)}        ${(total / f).toFixed(2)}x (goal ≤ 1.5x)`);
