// Start-up benchmark: from starting `build/host/lorvex` on a 100 KB document to the document on screen, against a
// minimal WebKitGTK program (scripts/bench-floor.c) showing the same rendered HTML with the same style
// sheets. Both run under a private Xvfb without compositing (so the screen shows the pages' pixels) and a session bus
// of their own; "on screen" is the moment a screen capture first shows the red picture at the document's top (a
// small watcher of our own, scripts/bench-watch.c, captures the screen every few milliseconds).
// Prints each run and the medians. Figures move a lot with the machine's load: compare runs made together.
// Run: node scripts/bench-startup.mjs [--runs=5] [--size=100000]
// Needs the built program and pages (scripts/setup.sh --app), gcc, pkg-config, Xlib's headers and ImageMagick.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { buildProgram, bundleRenderEngine, numberedText } from './bench-support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const opt = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const runs = Number(opt('runs', '5'));
const size = Number(opt('size', '100000'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const { width, height } = JSON.parse(fs.readFileSync(path.join(root, 'host/manifest/windows.json'), 'utf8')).find((w) => w.label === 'main');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lorvex-bench-startup-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// The document: a red picture on top, then headed numbered paragraphs.
const docs = path.join(work, 'docs');
fs.mkdirSync(docs);
spawnSync('convert', ['-size', '480x120', 'xc:#ff0000', path.join(docs, 'mark.png')]);
let text = '# Start-up\n\n![mark](mark.png)\n\n';
for (let i = 0; text.length < size; i++) text += `## Part ${i}\n\n${numberedText('\n\n', 2000)}`;
fs.writeFileSync(path.join(docs, 'doc.md'), text);

// The baseline's page: the engine's HTML of the same text between the app's own style sheets, its root marked as the
// app's shell marks its pages (the same font lists).
const engine = await bundleRenderEngine(root, 'bench-startup');
const { renderToStaticMarkup } = await import('react-dom/server');
const { createElement } = await import('react');
// The page marks pictures as loading until its own loader has them; the baseline's browser loads them itself.
const article = renderToStaticMarkup(createElement('article', { className: 'doc' }, engine.renderMarkdown(text))).replace(/ data-img-loading=""/g, '');
for (const sheet of ['tailwind.css', 'style.css']) fs.copyFileSync(path.join(root, 'dist', sheet), path.join(docs, sheet));
fs.writeFileSync(
  path.join(docs, 'baseline.html'),
  `<!doctype html><html lang="en" data-theme="dark" data-os="linux"><head><meta charset="UTF-8"><link rel="stylesheet" href="tailwind.css">` +
    `<link rel="stylesheet" href="style.css"></head><body><div class="doc-scroll" style="height:100vh;overflow:auto">` +
    `${article}</div></body></html>`,
);

const baseline = path.join(work, 'baseline');
buildProgram(root, 'scripts/bench-floor.c', baseline, ['webkit2gtk-4.1']);

// A private display; no window manager needed (the windows open at the top-left corner).
const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width + 100}x${height + 100}x24`, '-nolisten', 'tcp'], {
  stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
});
const display = await new Promise((resolve) => xvfb.stdio[3].once('data', (d) => resolve(`:${String(d).trim()}`)));
process.on('exit', () => xvfb.kill('SIGKILL'));

// The screen's watcher (scripts/bench-watch.c).
const watcher = path.join(work, 'watch');
buildProgram(root, 'scripts/bench-watch.c', watcher, ['x11']);

/** Starts a program on the display and answers the milliseconds until the red picture shows. */
async function timeToContent(label, command, commandArgs, env) {
  const home = fs.mkdtempSync(path.join(work, `${label}-`));
  const dirs = { HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_RUNTIME_DIR: path.join(home, 'run') };
  fs.mkdirSync(path.join(dirs.XDG_CONFIG_HOME, 'LorvexMD'), { recursive: true });
  fs.mkdirSync(dirs.XDG_RUNTIME_DIR, { mode: 0o700 });
  fs.writeFileSync(
    path.join(dirs.XDG_CONFIG_HOME, 'LorvexMD', 'settings.json'),
    JSON.stringify({ lang: 'en', theme: 'dark', privacy: { usage: false, autoError: false } }),
  );
  const childEnv = {
    ...process.env,
    ...dirs,
    ...env,
    DISPLAY: display,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    NO_AT_BRIDGE: '1',
    LORVEX_TELEMETRY_URL: 'http://127.0.0.1:9/v1',
    LORVEX_UPDATE_URL: 'http://127.0.0.1:9/update.json',
  };
  const watch = spawn(watcher, ['500', '60000'], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] });
  let seen = '';
  watch.stdout.on('data', (d) => (seen += d));
  const watched = new Promise((resolve) => watch.once('exit', resolve));
  // The watcher's times and this one are both the monotonic clock's.
  const start = process.hrtime.bigint();
  const child = spawn('dbus-run-session', ['--', command, ...commandArgs], { env: childEnv, stdio: 'ignore', detached: true });
  const shown = (await watched) === 0 ? Number(BigInt(seen.trim()) - start) / 1e6 : null;
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {}
  await sleep(500);
  return shown;
}

const lorvex = process.env.LORVEX_BINARY || path.join(root, 'build/host/lorvex');
const results = { lorvex: [], baseline: [] };
for (let i = 0; i < runs; i++) {
  const a = await timeToContent('lorvex', lorvex, [path.join(docs, 'doc.md')], {});
  const b = await timeToContent('baseline', baseline, [`file://${path.join(docs, 'baseline.html')}`, String(width), String(height)], {});
  results.lorvex.push(a);
  results.baseline.push(b);
  console.log(`run ${i + 1}: lorvex ${a?.toFixed(0) ?? 'never'} ms, baseline ${b?.toFixed(0) ?? 'never'} ms`);
}
const median = (list) => {
  const s = list.filter((v) => v !== null).sort((x, y) => x - y);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const [ml, mb] = [median(results.lorvex), median(results.baseline)];
console.log(`document ${text.length} characters; start to first content, median of ${runs}:`);
console.log(`  lorvex   ${ml.toFixed(0)} ms`);
console.log(`  baseline ${mb.toFixed(0)} ms`);
console.log(`  ratio    ${(ml / mb).toFixed(2)}`);
process.exit(0);
