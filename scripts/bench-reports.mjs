// Error-report benchmark: what one uncaught error costs the page (report built, paths scrubbed, fingerprint, taken
// into the waiting list), for ordinary errors, megabyte messages and texts built to make the path patterns
// backtrack; a burst of a thousand errors; and the feedback text checks that run on every keystroke.
// Run with `node scripts/bench-reports.mjs` (--quick: fewer runs).
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const quick = process.argv.includes('--quick');

// The page modules, compiled by Vite on the fly (nothing is written).
const { createServer } = await import('vite');
const server = await createServer({ configFile: false, root, logLevel: 'warn', server: { middlewareMode: true }, appType: 'custom', optimizeDeps: { noDiscovery: true } });
const m = await server.ssrLoadModule('/scripts/bench-reports.entry.ts');

/** Median milliseconds of `fn` over `runs` runs (after one warm-up). */
function median(fn, runs) {
  fn();
  const samples = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    samples.push(performance.now() - t);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
}
const ms = (v) => `${v.toFixed(3).padStart(10)} ms`;
const MB = 1 << 20;

const texts = {
  'ordinary TypeError': 'x is undefined at /home/me/My Notes/plan.md',
  '1 MB of letters': 'a'.repeat(MB),
  '1 MB of one long path': '/a'.repeat(MB / 2),
  '1 MB of spaced path words': 'C:\\a' + ' b.c.d.e.f.g.h.i.j.k.l'.repeat(MB / 22),
  '1 MB of drive marks': 'C:\\'.repeat(MB / 3),
  '1 MB of network-path starts': '\\\\s\\' + 'x '.repeat(MB / 2),
  '1 MB of dotted words': 'a.'.repeat(MB / 2),
};
// Flat strings, as a page's messages arrive: V8 would otherwise copy a joined text at its first cut, in the run.
for (const name of Object.keys(texts)) texts[name] = Buffer.from(texts[name]).toString();
const distinct = Array.from({ length: 8 }, (_, i) => Buffer.from(`${i} ${texts['1 MB of spaced path words']}`).toString());
const runs = quick ? 5 : 21;

console.log('One report (reportFromError: scrub, cut, fingerprint), median:');
for (const [name, text] of Object.entries(texts)) {
  const error = Object.assign(new Error(text), { stack: `at f (${text.slice(0, 8000)})` });
  console.log(`  ${name.padEnd(30)} ${ms(median(() => m.reportFromError('webview_unhandled', error), runs))}`);
}

console.log('scrubPaths over the whole text (what the report would cost without its scrub window), median:');
for (const [name, text] of Object.entries(texts)) {
  console.log(`  ${name.padEnd(30)} ${ms(median(() => m.scrubPaths(text), quick ? 3 : 7))}`);
}

// The page's engine (JavaScriptCore) keeps only the frames in `stack`; V8 would repeat the message there.
const pageError = (message) => Object.assign(new Error(message), { stack: 'f@lorvex://localhost/bundle.js:1:2\ng@lorvex://localhost/bundle.js:3:4' });
console.log('A thousand errors taken into the waiting list (reports built and captured), total:');
for (const [name, make] of [
  ['the same small error', () => pageError('same')],
  ['a thousand different errors', (i) => pageError(`error ${i}`)],
  ['the same 1 MB message', () => pageError(texts['1 MB of one long path'])],
  ['1 MB messages, eight different', (i) => pageError(distinct[i % 8])],
]) {
  const total = median(() => {
    const book = m.newReportBook();
    for (let i = 0; i < 1000; i++) m.captureReport(book, m.reportFromError('webview_unhandled', make(i)), false);
    if (book.pending.length > 5) throw new Error('more than five wait');
  }, quick ? 3 : 7);
  console.log(`  ${name.padEnd(30)} ${ms(total)}`);
}

console.log('Feedback checks per keystroke on 800 units, median:');
const feedback = {
  'plain words': 'The table filter forgets its choice. '.repeat(23).slice(0, 800),
  'dotted words without a domain': 'a.'.repeat(400),
  'hyphens and dots': 'a-b.'.repeat(200),
};
for (const [name, text] of Object.entries(feedback)) {
  const t = median(() => {
    m.hasUrl(text);
    m.hasPath(text);
    m.cleanFeedback(text);
  }, runs * 10);
  console.log(`  ${name.padEnd(30)} ${ms(t)}`);
}
await server.close();
