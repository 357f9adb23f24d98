// Shared pieces of the benchmarks: the rendering engine bundled for Node, and generated texts.
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

/**
 * Bundles the engine's benchmark entry (scripts/bench-render.entry.ts) for Node and imports it; packages stay
 * external. The pipeline reads raw img tags with the page's HTML parser, so Node gets one first.
 * @param root the repository's folder
 * @param name the cache folder's name under node_modules/.cache (inside node_modules so that the bundle resolves the
 *   packages it leaves external)
 */
export async function bundleRenderEngine(root, name) {
  const { JSDOM } = await import('jsdom');
  globalThis.DOMParser = new JSDOM('').window.DOMParser;
  const { build } = await import('vite');
  const react = (await import('@vitejs/plugin-react')).default;
  const out = join(root, 'node_modules/.cache', name);
  await build({
    configFile: false,
    root,
    logLevel: 'warn',
    plugins: [react()],
    build: { ssr: join(root, 'scripts/bench-render.entry.ts'), outDir: out, emptyOutDir: true, minify: false },
  });
  const engine = await import(pathToFileURL(join(out, 'bench-render.entry.js')).href);
  rmSync(out, { recursive: true, force: true });
  return engine;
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
