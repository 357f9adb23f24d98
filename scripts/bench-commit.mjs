// Commit benchmark: time from committing an edit to the re-rendered page, and from a block-type conversion (a
// paragraph made a heading, as typed "## " does) to the new block's ready session, beside a full render of the same
// document, at 100 KB and 1 MB; then the page's memory after 100 commits on a 20 MB document with the undo byte
// budget. Run with `npm run bench:commit` (options: --quick).
// Goal: a conversion, like a commit, at most 1.2 times a full render. Measured on the shared build machine (load
// about 30, medians of 5 at 1 MB, of 11 at 100 KB): full render 3.8 s, conversion to the ready session 4.3 s
// (1.14x) at 1 MB; 0.32 s and 0.42 s (1.32x) at 100 KB, where the fixed cost of preparing the session weighs more.
// A commit renders into the shown article and keeps the elements of unchanged blocks; the full render builds a new
// article. Goal for a commit: 100 ms at 100 KB, 300 ms at 1 MB. At load 42, one after the other: a commit took
// 476 ms at 100 KB and 4.5 s at 1 MB while the document was built anew, 222 ms and 2.1 s with kept blocks. With
// converted blocks kept too and the parse's pieces shared, alternating with the build before at load 8-15: 80-101 ms
// against 88-112 ms at 100 KB, 219-243 ms against 478-565 ms at 1 MB.
// A document of footnotes (every third paragraph refers to one of its own, the notes at the end) at 100 KB: a commit
// took 150 ms while the units that may refer to a footnote were converted together on every rendering, 80-101 ms
// with each unit kept under the numbering it takes (load 4-7).
// Figures move with the machine's load.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpus, loadavg } from 'node:os';
import { bundleEntry, installPageDom } from './bench-support.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const quick = process.argv.includes('--quick');

// The page's DOM, for React and the editing code.
await installPageDom(['Node', 'NodeFilter', 'Element', 'HTMLElement', 'Text', 'DOMParser', 'MutationObserver', 'getComputedStyle', 'requestAnimationFrame', 'cancelAnimationFrame']);
const bench = await bundleEntry(root, 'scripts/bench-commit.entry.tsx', 'bench-commit');

// ---- Documents -------------------------------------------------------------------------------------------------
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}
const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore'.split(' ');
function sentence(r, n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const w = words[Math.floor(r() * words.length)];
    const k = r();
    out.push(k < 0.05 ? `*${w}*` : k < 0.08 ? `**${w}**` : k < 0.1 ? `\\*${w}\\*` : k < 0.12 ? `${w} &amp;` : w);
  }
  return out.join(' ') + '.';
}
/** Sections of headings, paragraphs, lists, a table and code, about `size` characters. */
function mixedDocument(size) {
  const r = rng(size);
  const parts = [];
  let length = 0;
  for (let section = 0; length < size; section++) {
    const block = [`${'#'.repeat(1 + (section % 3))} Section ${section}\n`, sentence(r, 40) + '\n'];
    block.push(Array.from({ length: 5 }, (_, i) => `- item ${i} ${sentence(r, 6)}`).join('\n') + '\n');
    if (section % 2 === 0) block.push('| Name | Count |\n|---|---:|\n| a | 1 |\n| b | 2 |\n');
    if (section % 3 === 0) block.push('```js\nconst v = compute(1);\n```\n');
    block.push(sentence(r, 25) + '\n');
    const text = block.join('\n');
    parts.push(text);
    length += text.length + 1;
  }
  return parts.join('\n');
}

/** Paragraphs, every third referring to a footnote of its own, the notes at the end: about `size` characters. */
function notesDocument(size) {
  const r = rng(size);
  const body = [];
  const notes = [];
  for (let i = 0, length = 0; length < size; i++) {
    const ref = i % 3 === 0 ? `[^n${i}]` : '';
    body.push(`${sentence(r, 12)}${ref}`);
    if (ref) notes.push(`${ref}: ${sentence(r, 8)}`);
    length += body.at(-1).length + (ref ? notes.at(-1).length + 4 : 2);
  }
  return `${body.join('\n\n')}\n\n${notes.join('\n\n')}\n`;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const ms = (t) => (t >= 100 ? t.toFixed(0) : t.toFixed(1)).padStart(9);

console.log(`Node ${process.version}, ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)}; median of runs, milliseconds (jsdom page).`);
for (const [label, step] of [
  ['commit to rendered', bench.commitOnce],
  ['conversion to ready', bench.convertOnce],
]) {
  console.log(`document        size   full render   ${label.padEnd(19)}  ratio to full`);
  for (const [kind, size] of [['mixed', 100_000], ['mixed', 1_000_000], ['notes', 100_000]]) {
    let source = (kind === 'notes' ? notesDocument : mixedDocument)(size);
    const runs = quick ? 3 : size > 300_000 ? 5 : 11;
    bench.show(source);
    source = step(source);
    const full = [];
    const timed = [];
    for (let i = 0; i < runs; i++) {
      let t = performance.now();
      bench.show(source, true);
      full.push(performance.now() - t);
      t = performance.now();
      source = step(source);
      timed.push(performance.now() - t);
    }
    const f = median(full);
    const c = median(timed);
    console.log(`${kind} ${`${Math.round(size / 1024)} KB`.padStart(8)}  ${ms(f)}     ${ms(c)}            ${(c / f).toFixed(2)}x`);
  }
}

// ---- Memory: 100 commits on a 20 MB document ----------------------------------------------------------------------
const gc = globalThis.gc ?? (() => {});
const mb = (n) => `${(n / 1024 / 1024).toFixed(0)} MB`;
const paragraph = sentence(rng(7), 60);
let big = Array.from({ length: Math.ceil(20_000_000 / (paragraph.length + 2)) }, () => paragraph).join('\n\n') + '\n';
const store = new bench.UndoStore(new bench.DocBudget());
gc();
const before = process.memoryUsage().heapUsed;
const commits = quick ? 20 : 100;
let t = performance.now();
for (let i = 0; i < commits; i++) {
  const start = (paragraph.length + 2) * (i * 7);
  const next = bench.planOnly(big, start, start + paragraph.length);
  store.push('/big.md', big);
  // The page's engine holds each text flat once it is rendered: make a real copy as it would.
  big = Buffer.from(next, 'utf16le').toString('utf16le');
}
const took = performance.now() - t;
gc();
const after = process.memoryUsage().heapUsed;
const held = store.held('/big.md').flatMap((l) => l.entries).reduce((n, e) => n + e.bytes, 0);
console.log(`
document ${mb(big.length)} of text (${mb(big.length * 2)} in memory), ${commits} commits in ${(took / 1000).toFixed(1)} s
undo entries kept: ${store.size('/big.md')}, bytes held by undo and redo: ${mb(held)} (budget ${mb(64 * 1024 * 1024)})
heap before: ${mb(before)}, after: ${mb(after)}${globalThis.gc ? '' : ' (run with --expose-gc for settled figures)'}`);
