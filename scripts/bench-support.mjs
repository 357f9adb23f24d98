// Shared pieces of the benchmarks: the rendering engine bundled for Node, and generated texts.
import { spawnSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

/**
 * Bundles a benchmark entry for Node with the page's build set-up and imports it; packages stay external.
 * @param root the repository's folder
 * @param entry the entry file, relative to the repository
 * @param name the cache folder's name under node_modules/.cache (inside node_modules so that the bundle resolves the
 *   packages it leaves external)
 */
export async function bundleEntry(root, entry, name) {
  const { build } = await import('vite');
  const react = (await import('@vitejs/plugin-react')).default;
  const out = join(root, 'node_modules/.cache', `${name}-${process.pid}`);
  await build({
    configFile: false,
    root,
    logLevel: 'warn',
    plugins: [react()],
    build: { ssr: join(root, entry), outDir: out, emptyOutDir: true, minify: false },
  });
  const file = entry.split('/').pop().replace(/\.[cm]?[jt]sx?$/, '.js');
  const bundle = await import(pathToFileURL(join(out, file)).href);
  rmSync(out, { recursive: true, force: true });
  return bundle;
}

/** The page's DOM in Node (jsdom), for React and the page code: the window, its document and these globals. */
export async function installPageDom(names) {
  const { JSDOM } = await import('jsdom');
  const dom = new JSDOM('<!doctype html><html><body></body></html>', { pretendToBeVisual: true });
  for (const name of ['window', 'document', 'navigator', ...names]) {
    if (!(name in globalThis) || name === 'window' || name === 'document' || name === 'navigator') {
      Object.defineProperty(globalThis, name, { value: name === 'window' ? dom.window : dom.window[name], configurable: true, writable: true });
    }
  }
  return dom;
}

/**
 * Bundles the engine's benchmark entry (scripts/bench-render.entry.ts) for Node and imports it. The pipeline reads raw
 * img tags with the page's HTML parser, so Node gets one first.
 */
export async function bundleRenderEngine(root, name) {
  const { JSDOM } = await import('jsdom');
  globalThis.DOMParser = new JSDOM('').window.DOMParser;
  return bundleEntry(root, 'scripts/bench-render.entry.ts', name);
}

/**
 * Numbered sentences of about `size` characters, each ended by `end`: no two pieces of the text are alike (the
 * parse remembers pieces by their text).
 */
export function numberedText(end, size) {
  const parts = [];
  for (let i = 0, length = 0; length < size; i++) {
    const part = `Lorem ipsum ${i} dolor sit amet, consectetur adipiscing elit.${end}`;
    parts.push(part);
    length += part.length;
  }
  return parts.join('').slice(0, size);
}

/**
 * The page's parse threads in Node: `count` worker threads running the built worker script (dist/parse-worker.js) as
 * the page starts it, each warmed by one parse. `parseAway` hands a text to the least busy thread and answers its
 * tree as JSON text, as the page's pool does; `ahead` is how many texts the page gives out at once.
 */
export async function parseThreads(root, count) {
  const { Worker } = await import('node:worker_threads');
  const script = pathToFileURL(join(root, 'dist/parse-worker.js')).href;
  // The worker script listens on `self` and answers through it, as in a page's worker.
  const shim = `
    const { parentPort } = require('node:worker_threads');
    const listeners = [];
    globalThis.self = globalThis;
    globalThis.addEventListener = (type, fn) => { if (type === 'message') listeners.push(fn); };
    globalThis.postMessage = (message) => parentPort.postMessage(message);
    const early = [];
    let loaded = false;
    const deliver = (data) => { for (const fn of listeners) fn({ data }); };
    parentPort.on('message', (data) => (loaded ? deliver(data) : early.push(data)));
    import(${JSON.stringify(script)}).then(() => { loaded = true; early.splice(0).forEach(deliver); });`;
  const threads = Array.from({ length: count }, () => ({ worker: new Worker(shim, { eval: true }), jobs: 0 }));
  const pending = new Map();
  let lastId = 0;
  for (const t of threads) {
    t.worker.on('message', ({ id, json, error }) => {
      const job = pending.get(id);
      pending.delete(id);
      t.jobs--;
      if (json !== undefined) job.resolve(json);
      else job.reject(new Error(error ?? 'parse failed'));
    });
  }
  const send = (thread, text) =>
    new Promise((resolve, reject) => {
      const id = ++lastId;
      pending.set(id, { resolve, reject });
      thread.jobs++;
      thread.worker.postMessage({ id, text });
    });
  // Each thread loads its script and parses once before it is timed, as a page's threads are warm after a first use.
  await Promise.all(threads.map((t) => send(t, '# Warm\n\n- a [b](c) *d*\n\n| x |\n|---|\n| y |\n')));
  const parseAway = (text) => send(threads.reduce((a, b) => (b.jobs < a.jobs ? b : a)), text);
  return { parseAway, ahead: count * 3, stop: () => Promise.all(threads.map((t) => t.worker.terminate())) };
}

/**
 * Builds one of the benchmarks' small C programs with gcc.
 * @param root the repository's folder
 * @param source the C file, relative to the repository
 * @param out the program to write
 * @param packages the pkg-config packages it is compiled and linked with
 */
export function buildProgram(root, source, out, packages) {
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', ...packages], { encoding: 'utf8' }).stdout.trim().split(/\s+/);
  const cc = spawnSync('gcc', ['-O2', '-o', out, join(root, source), ...flags], { encoding: 'utf8' });
  if (cc.status !== 0) throw new Error(`${source} did not build: ${cc.stderr}`);
}
