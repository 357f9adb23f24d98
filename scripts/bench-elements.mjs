// How many elements the real app mounts for real Markdown, beside how many cmark-gfm's HTML of the same file holds.
// Each document opens alone in `build/host/lorvex` under Xvfb; the count is read once it has stopped changing (the
// part of a long document near the viewport is all that should be mounted), at the top and again at the end, with
// the time of one more layout of the document at the top (a figure that moves with the machine's load).
// Documents: a README of about 10 kB, a changelog of about 84 kB, and the Markdown files of node_modules (sorted by
// path) joined up to 1 MB and 5 MB, and up to 5 MB each under a heading of its own.
// Run: node scripts/bench-elements.mjs [--only=<name substring>]
// Needs the built program (scripts/setup.sh --app) and cmark-gfm.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';

import { launchWith } from '../tests/e2e/documents.mjs';

const root = path.resolve(fileURLToPath(import.meta.url), '../..');
const modules = path.join(root, 'node_modules');
const only = process.argv.find((a) => a.startsWith('--only='))?.slice('--only='.length);

function markdownFiles(dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory() && entry.name !== '.cache') markdownFiles(full, out);
    else if (entry.isFile() && entry.name.toLowerCase().endsWith('.md')) out.push(full);
  }
  return out;
}

/** The Markdown files of node_modules joined up to a size; with `headed`, each under a level-1 heading of its path. */
function joined(size, headed = false) {
  const parts = [];
  let length = 0;
  for (const file of markdownFiles(modules)) {
    if (length >= size) break;
    const own = fs.readFileSync(file, 'utf8');
    const text = headed ? `# ${path.relative(modules, file)}\n\n${own}` : own;
    parts.push(text);
    length += text.length + 2;
  }
  return parts.join('\n\n');
}

const documents = [
  ['README 10 kB', () => fs.readFileSync(path.join(modules, 'cytoscape/README.md'), 'utf8')],
  ['changelog 84 kB', () => fs.readFileSync(path.join(modules, 'dayjs/CHANGELOG.md'), 'utf8')],
  ['joined 1 MB', () => joined(1024 * 1024)],
  ['joined 5 MB', () => joined(5 * 1024 * 1024)],
  // A top level of a few hundred whole files: few blocks, each of them large.
  ['headed 5 MB', () => joined(5 * 1024 * 1024, true)],
].filter(([name]) => !only || name.includes(only));

/** Elements in cmark-gfm's HTML of a text (with the table, strikethrough and autolink extensions). */
function cmarkElements(text) {
  const html = execFileSync('cmark-gfm', ['-e', 'table', '-e', 'strikethrough', '-e', 'autolink', '-e', 'tasklist'], {
    input: text,
    maxBuffer: 1 << 30,
  }).toString();
  return new JSDOM(`<body>${html}</body>`).window.document.body.getElementsByTagName('*').length;
}

console.log(`${os.cpus().length} cores; elements mounted in the document once it stopped changing.`);
for (const [name, make] of documents) {
  const text = make();
  const context = { name: 'bench-elements', after: (fn) => (context.done = fn) };
  const app = await launchWith(context, { 'doc.md': text }, { timeout: 600_000 });
  try {
    const count = () => app.exec(() => document.querySelector('article.doc')?.getElementsByTagName('*').length ?? 0);
    await app.waitFor(async () => (await count()) > 0, { what: 'the document shown', timeout: 600_000 });
    /** The count once it stayed the same over two seconds, doing `step` before each look. */
    const settled = async (step = async () => {}) => {
      let last = -1;
      let same = 0;
      while (same < 10) {
        await step();
        const now = await count();
        same = now === last ? same + 1 : 0;
        last = now;
        await new Promise((r) => setTimeout(r, 200));
      }
      return last;
    };
    const top = await settled();
    // What the browser pays for the mounted part: one more layout of the whole document, at the top.
    const relayout = await app.exec(() => {
      const article = document.querySelector('article.doc');
      const t0 = performance.now();
      article.style.paddingLeft = '1px';
      void article.offsetHeight;
      const ms = performance.now() - t0;
      article.style.removeProperty('padding-left');
      return ms;
    });
    // The end, as Ctrl+End would scroll there (a lazy run grows as it mounts: scroll again until nothing changes).
    const end = await settled(() =>
      app.exec(() => {
        const area = document.querySelector('.doc-scroll');
        area.scrollTop = area.scrollHeight;
      }),
    );
    const cmark = cmarkElements(text);
    console.log(
      `[load ${os.loadavg()[0].toFixed(1)}] ${name} (${(text.length / 1000).toFixed(0)} kB): ${top} elements at the top, ${end} at the end;` +
        ` cmark-gfm's HTML ${cmark}; ratio ${(top / cmark).toFixed(2)}, ${(end / cmark).toFixed(2)}; one relayout at the top ${Math.round(relayout)} ms`,
    );
  } finally {
    await context.done?.();
  }
}
