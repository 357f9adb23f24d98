// Render benchmark: median time from Markdown source to the rendered element tree (and to static markup), beside
// micromark's own HTML output as the baseline, over generated documents. Run with `npm run bench:render`.
// Options: --quick (fewer runs), --only=<name substring>, --big (adds a 20 MB document).
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleRenderEngine } from './bench-support.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const args = process.argv.slice(2);
const quick = args.includes('--quick');
const only = args.find((a) => a.startsWith('--only='))?.slice('--only='.length);

// The engine bundled for Node once; packages stay external.
const engine = await bundleRenderEngine(root, 'bench-render');
const { micromark } = await import('micromark');
const { gfm, gfmHtml } = await import('micromark-extension-gfm');
const { parse, postprocess, preprocess } = await import('micromark');
const { renderToStaticMarkup } = await import('react-dom/server');

// ---- Documents -------------------------------------------------------------------------------------------------
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}
const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua'.split(' ');

function sentence(r, n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const w = words[Math.floor(r() * words.length)];
    const k = r();
    out.push(k < 0.05 ? `*${w}*` : k < 0.08 ? `**${w}**` : k < 0.1 ? `\`${w}\`` : k < 0.12 ? `[${w}](https://example.com/${w})` : w);
  }
  return out.join(' ') + '.';
}

/** A document of about `size` characters: sections with paragraphs, lists, tables and code. */
function mixedDocument(size) {
  const r = rng(size);
  const parts = [];
  let length = 0;
  let section = 0;
  while (length < size) {
    const block = [];
    block.push(`${'#'.repeat(1 + (section % 3))} Section ${section}\n`);
    block.push(sentence(r, 40) + ' ' + sentence(r, 30) + '\n');
    block.push(Array.from({ length: 5 }, (_, i) => `- item ${i} ${sentence(r, 6)}`).join('\n') + '\n');
    if (section % 2 === 0) {
      block.push('| Name | Count | Note | Flag |\n|---|---:|---|:-:|');
      for (let i = 0; i < 5; i++) block[block.length - 1] += `\n| row ${i} | ${Math.floor(r() * 1000)} | ${sentence(r, 3)} | x |`;
      block[block.length - 1] += '\n';
    }
    if (section % 3 === 0) {
      block.push('```js\n' + Array.from({ length: 8 }, (_, i) => `const v${i} = compute(${i}, "${words[i]}");`).join('\n') + '\n```\n');
    }
    block.push(sentence(r, 25) + '\n');
    const text = block.join('\n');
    parts.push(text);
    length += text.length + 1;
    section++;
  }
  return parts.join('\n');
}

/** One list of `n` items, each holding a nested item. */
function listDocument(n) {
  return Array.from({ length: n }, (_, i) => `- item ${i}\n  - nested ${i}`).join('\n') + '\n';
}

/**
 * Real Markdown with link definitions, about `size` characters: the packages' own documents that define links,
 * in a fixed order (a label defined in one part is used in others).
 */
function definingDocument(size) {
  const files = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.md')) files.push(path);
    }
  };
  walk(join(root, 'node_modules'));
  const parts = [];
  let length = 0;
  for (const file of files.sort()) {
    if (length >= size) break;
    const text = readFileSync(file, 'utf8');
    if (!/^\[[^\]]+\]: /m.test(text)) continue;
    parts.push(text);
    length += text.length + 1;
  }
  return parts.join('\n');
}

const documents = [
  ['defines 100 KB', definingDocument(100_000)],
  ['defines 1 MB', definingDocument(1_000_000)],
  ['mixed 10 KB', mixedDocument(10_000)],
  ['mixed 100 KB', mixedDocument(100_000)],
  ['mixed 1 MB', mixedDocument(1_000_000)],
  ['list 1,000 items', listDocument(1000)],
  ['list 2,000 items', listDocument(2000)],
  ['list 4,000 items', listDocument(4000)],
  ...(args.includes('--big') ? [['mixed 20 MB', mixedDocument(20_000_000)]] : []),
].filter(([name]) => !only || name.includes(only));

// ---- Measuring -------------------------------------------------------------------------------------------------
function median(fn, runs) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    fn();
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const ms = (t) => (t >= 100 ? t.toFixed(0) : t.toFixed(1)).padStart(8);
const { loadavg, cpus } = await import('node:os');
console.log(
  `Node ${process.version}, ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)}; median of runs per row, milliseconds.`,
);
console.log(
  'document            size   baseline  tokenize     parse  transform  compile   tree    +markup   tree/baseline    edit',
);
for (const [name, source] of documents) {
  // List-heavy documents take seconds per parse (the parser's own slowdown): one run each, no warm-up.
  const big = source.length > 5_000_000;
  const slow = name.startsWith('list') || big;
  const runs = quick || slow ? 1 : source.length > 300_000 ? 5 : 15;
  if (!slow) {
    // Warm up the JIT on this shape of input.
    engine.renderMarkdown(source);
    micromark(source, { extensions: [gfm()], htmlExtensions: [gfmHtml()] });
  }

  // The whole-text parser alone takes minutes on the largest document.
  const baseline = big ? NaN : median(() => micromark(source, { extensions: [gfm()], htmlExtensions: [gfmHtml()] }), runs);
  const tokenize = big ? NaN : median(() => postprocess(parse({ extensions: [gfm()] }).document().write(preprocess()(source, undefined, true))), runs);
  const stages = engine.stageTimes(source, runs);
  let content;
  const tree = median(() => {
    engine.clearPieceCaches();
    content = engine.renderMarkdown(source);
  }, runs);
  const markup = tree + median(() => renderToStaticMarkup(content), runs);
  // A render after one word changed in the middle: the other pieces are remembered.
  const middle = source.indexOf(' ', source.length >> 1);
  let k = 0;
  engine.renderMarkdown(source);
  const edit = median(() => engine.renderMarkdown(`${source.slice(0, middle)} w${k++}${source.slice(middle)}`), runs);
  const kb = `${(source.length / 1024).toFixed(0)} KB`.padStart(8);
  console.log(
    `${name.padEnd(18)}${kb}${ms(baseline)}  ${ms(tokenize)}  ${ms(stages.parse)}  ${ms(stages.transform)}  ${ms(stages.compile)}${ms(tree)}  ${ms(markup)}   ${(tree / baseline).toFixed(2).padStart(8)}x${ms(edit)}`,
  );
}
console.log(`
baseline  micromark to HTML with the GitHub extensions (its tokenizer plus its own HTML compiler)
tokenize  micromark's tokenizer alone (the parser underneath the pipeline)
parse     the pipeline's parse step: tokenizer plus the Markdown tree
transform the Markdown-tree stages, conversion to the HTML tree and the HTML-tree stages
compile   HTML tree to React elements
tree      renderMarkdown as a whole: source to element tree, no piece of the text parsed before
edit      renderMarkdown after one word changed in the middle of the text (the other pieces are remembered)
+markup   the element tree also rendered to static markup by React`);
