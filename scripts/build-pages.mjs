// Builds the three pages into dist/ under the fixed names that the host embeds as its asset table:
// one Vite build per page script, one for the shared style sheets, then the HTML pages copied as written.
// The HTML is not run through Vite: it keeps plain relative references (no crossorigin, no preload polyfill,
// no inline script or style), which the page security policy and the custom page scheme need.
import { copyFile, mkdir, readFile, readdir, rm } from 'node:fs/promises';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { withoutEveryPseudo } from './narrow-pseudos.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const outDir = join(root, 'dist');

/** The pages: their HTML source, their script entry and the script's built name. */
const pages = [
  { html: 'src/workspace/index.html', entry: 'src/workspace/main.tsx', script: 'bundle.js' },
  { html: 'src/settings/settings.html', entry: 'src/settings/main.tsx', script: 'settings.js' },
  { html: 'src/workspace/overlay.html', entry: 'src/workspace/overlay.tsx', script: 'overlay.js' },
];

/**
 * Worker scripts the pages start: their entry and built name. Packages resolve to their worker builds (a worker
 * has no document to use).
 */
const workers = [{ entry: 'src/render/parseWorker.ts', script: 'parse-worker.js', conditions: ['worker', 'module', 'browser', 'production'] }];

/**
 * Worker scripts taken as their packages build them, and the module each replaces in the pages: the diagrams' layout
 * engine runs on its own thread (`elkThread.ts`), so its compiled code is no part of the main page's script.
 */
const prebuiltWorkers = [
  { from: 'node_modules/elkjs/lib/elk-worker.min.js', script: 'elk-worker.js', replaces: 'elkjs/lib/elk.bundled.js', by: 'src/render/mermaid/elkThread.ts' },
];

/**
 * Modules a page loads when it first needs them, each built as a script of its own: the page's import of `from` in
 * `importer` is left to the web view, which fetches `script` beside the page's script. Mermaid is most of the main
 * page's code, and a page's script is parsed whole at every start. What such a module itself loads when first needed
 * (Mermaid: each kind of diagram, and the libraries only some kinds use) stays in scripts of its own beside it,
 * named after it ("diagrams-flowDiagram-*.js"): folded in, all of it ran with the first diagram, a stop of 0.3 s.
 */
const lazyModules = [
  { entry: 'src/render/mermaid/diagrams.ts', script: 'diagrams.js', from: './diagrams', importer: 'src/render/mermaid/render.ts' },
];

/** The style sheets, by built name (without ".css"). */
const styleSheets = {
  tailwind: 'src/workspace/tailwind.css',
  style: 'src/workspace/style.css',
  overlay: 'src/workspace/overlay.css',
};

/** The scripts a lazy module loads in its turn (see `lazyModules`). */
const lazyParts = new RegExp(`^(${lazyModules.map((m) => m.script.replace(/\.js$/, '')).join('|')})-[\\w.-]+\\.js$`);

/** Exactly the files of dist/, beside the parts of lazy modules: every one becomes a key of the host's asset table. */
const expected = [
  'index.html', 'bundle.js', 'settings.html', 'settings.js', 'overlay.html', 'overlay.js', 'parse-worker.js',
  'elk-worker.js', 'diagrams.js', 'style.css', 'tailwind.css', 'overlay.css',
];

function baseConfig() {
  return {
    configFile: false,
    root,
    base: './',
    publicDir: false,
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: false,
      modulePreload: false,
      // Everything an import brings along is inlined, so dist/ holds only the table's files.
      assetsInlineLimit: () => true,
      reportCompressedSize: false,
      chunkSizeWarningLimit: 20000,
    },
  };
}

/** Applies `withoutEveryPseudo` to the built sheets; the Tailwind sheet must have had its reset narrowed. */
const narrowPseudos = {
  name: 'lorvex-narrow-pseudos',
  generateBundle(_options, bundle) {
    for (const file of Object.values(bundle)) {
      if (file.type !== 'asset' || !file.fileName.endsWith('.css')) continue;
      const { css, narrowed } = withoutEveryPseudo(String(file.source));
      if (file.fileName === 'tailwind.css' && narrowed === 0) throw new Error('tailwind.css: no reset rule selecting every pseudo-element was found');
      file.source = css;
    }
  },
};

async function buildStyles() {
  const config = baseConfig();
  config.plugins = [tailwindcss(), narrowPseudos];
  config.build.rollupOptions = {
    input: Object.fromEntries(Object.entries(styleSheets).map(([name, src]) => [name, join(root, src)])),
    output: { assetFileNames: '[name][extname]' },
  };
  await build(config);
}

/** Leaves the imports of the lazy modules to the web view, as imports of their built scripts. */
const lazyImports = {
  name: 'lorvex-lazy-modules',
  enforce: 'pre',
  resolveId(id, importer) {
    const lazy = lazyModules.find((m) => id === m.from && importer === join(root, m.importer));
    return lazy ? { id: `./${lazy.script}`, external: true } : null;
  },
};

async function buildScript(page) {
  const config = baseConfig();
  config.plugins = [react(), lazyImports];
  if (page.conditions) config.resolve = { conditions: page.conditions };
  else config.resolve = { alias: prebuiltWorkers.map((w) => ({ find: w.replaces, replacement: join(root, w.by) })) };
  config.build.cssCodeSplit = false;
  config.build.rollupOptions = {
    input: join(root, page.entry),
    // A lazy module is imported for its exports.
    preserveEntrySignatures: page.lazy ? 'strict' : false,
    output: {
      format: 'es',
      entryFileNames: page.script,
      // One file per page and worker: dynamic imports are folded into the entry; a lazy module keeps its own apart.
      codeSplitting: Boolean(page.lazy),
      chunkFileNames: `${page.script.replace(/\.js$/, '')}-[name].js`,
      // Only ASCII (other characters as escapes): the web view then keeps the script as 8-bit text, half the memory
      // of the 16-bit copy a single Thai or Japanese letter forces on all of it, and parses it sooner.
      charset: 'ascii',
      assetFileNames: `${page.script.replace(/\.js$/, '')}-[name][extname]`,
    },
  };
  await build(config);
}

/** Answers the problems of one built HTML page: inline code, or a reference to a file that is not built. */
function checkHtml(name, html, files) {
  const problems = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (!/\bsrc\s*=/.test(m[1])) problems.push(`${name}: inline script`);
    if (m[2].trim() !== '') problems.push(`${name}: script element with content`);
    if (/\bcrossorigin\b/i.test(m[1])) problems.push(`${name}: crossorigin attribute`);
  }
  if (/<style\b/i.test(html)) problems.push(`${name}: inline style block`);
  if (/\son[a-z]+\s*=/i.test(html)) problems.push(`${name}: inline event handler`);
  for (const m of html.matchAll(/\b(?:src|href)\s*=\s*"([^"]*)"/gi)) {
    const ref = m[1];
    if (/^[a-z][a-z0-9+.-]*:|^\/\//i.test(ref)) problems.push(`${name}: non-local reference ${ref}`);
    else if (!files.includes(ref.replace(/^\.?\//, ''))) problems.push(`${name}: reference to missing ${ref}`);
  }
  return problems;
}

async function main() {
  await rm(outDir, { recursive: true, force: true });
  await mkdir(outDir, { recursive: true });
  await buildStyles();
  for (const page of [...pages, ...workers, ...lazyModules.map((m) => ({ ...m, lazy: true }))]) await buildScript(page);
  for (const page of pages) await copyFile(join(root, page.html), join(outDir, page.html.split('/').pop()));
  for (const worker of prebuiltWorkers) await copyFile(join(root, worker.from), join(outDir, worker.script));

  const files = (await readdir(outDir, { recursive: true, withFileTypes: true }))
    .filter((e) => e.isFile())
    .map((e) => relative(outDir, join(e.parentPath ?? e.path, e.name)).split('\\').join('/'))
    .sort();
  const problems = [];
  const extra = files.filter((f) => !expected.includes(f) && !lazyParts.test(f));
  const missing = expected.filter((f) => !files.includes(f));
  if (extra.length) problems.push(`unexpected files in dist/: ${extra.join(', ')}`);
  if (missing.length) problems.push(`missing files in dist/: ${missing.join(', ')}`);
  for (const f of files.filter((f) => f.endsWith('.html'))) {
    problems.push(...checkHtml(f, await readFile(join(outDir, f), 'utf8'), files));
  }
  if (problems.length) {
    console.error(`build-pages: ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log(`build-pages: ${files.length} files in ${relative(process.cwd(), outDir) || '.'}/`);
}

await main();
