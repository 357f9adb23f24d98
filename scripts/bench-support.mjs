// Shared pieces of the benchmarks: the rendering engine bundled for Node, and generated texts.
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
