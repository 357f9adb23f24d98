// Side-by-side benchmark: Lorvex against cmark-gfm and against a floor browser, on the same documents in one run.
//   cmark-gfm  Debian's binary on the file (wall time less that of an empty file: the process start)
//   floor      the same WebKitGTK showing cmark-gfm's HTML of the file between the document style sheets, in the
//              least program that shows a page (scripts/bench-floor.c); the page times itself from the start
//              of its navigation
//   lorvex     the real app under Xvfb through WebDriver, timed from the click on Open in an empty tab
// Columns:
//   parse      the engine's parse of the whole text in pieces, in Node: on one thread (the work all threads share),
//              and as the page runs it, on as many worker threads as the page starts (the built worker script), the
//              trees joined on the main thread; the median of three runs after two that are not timed (a fresh
//              engine's first runs of a text measure its compiling of the parser: 100 KB on the threads took 268,
//              195 and 125 ms, then 52 ms each); a text over 2 MB is timed once, without them
//   first      first frame with document content in it
//   full       the document's last block in the page (a long document scrolled to its end) and one more frame
//   freeze     the longest gap between two animation frames from the start until 1 s after `full`
//   memory     proportional and resident set sizes (PSS/RSS) of the program and every process under it, once the
//              document is shown (PSS counts a page shared with other programs on the machine in part: it moves with them)
// plus the idle CPU of Lorvex with 20 small documents open in tabs, over 30 s (% of one core).
// Documents are built from the Markdown files in node_modules (concatenated in path order) and from generated shapes;
// 20m (20 MB, the largest size the freeze goal names) only when asked: a run takes minutes.
// Figures move a lot with the machine's load: each row prints the load average beside it.
// The floor paints as the app paints on this machine: without a GPU render node, on the CPU and without compositing
// (the app's choice); --floor-painting=default leaves the floor to WebKit's own choice.
// Run: node scripts/bench-side.mjs [--docs=10k,100k,1m,5m,20m,lists,onelist,table,code] [--no-idle] [--runs=N] [--write=<folder>]
//      [--floor-painting=app|default]
// LORVEX_BINARY picks another build of the app. Needs the built app (scripts/setup.sh), cmark-gfm, gcc, pkg-config.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launch } from '../tests/e2e/harness.mjs';
import { processTable, processTree } from '../tests/e2e/processes.mjs';
import { buildProgram, bundleRenderEngine, parseThreads } from './bench-support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const opt = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
// --docs= (empty) measures only the idle CPU.
const picked = opt('docs', '10k,100k,1m,5m,lists,table,code').split(',').filter(Boolean);
const runs = Number(opt('runs', '1'));
const idle = !args.includes('--no-idle');
// --settle=S[,S2...] measures the memory again S seconds after the document is shown (collectors and caches at rest).
const settle = opt('settle', '').split(',').filter(Boolean).map(Number);
const binary = path.resolve(process.env.LORVEX_BINARY || path.join(root, 'build/host/lorvex'));
const { width, height } = JSON.parse(fs.readFileSync(path.join(root, 'host/manifest/windows.json'), 'utf8')).find((w) => w.label === 'main');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () => os.loadavg()[0].toFixed(1);
const floorPainting = opt('floor-painting', 'app');
/** Whether this machine has a GPU render node, as the app looks for one. */
function gpuRenderNode() {
  try {
    return fs.readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lorvex-bench-side-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// ---- Documents -------------------------------------------------------------------------------------------------
/** The last block of every document: the pages look for it to know the whole document is in. */
const MARKER = 'zqxbenchendmark';

/** Every Markdown file under node_modules once (by content), in path order. */
function corpus() {
  const top = fs.realpathSync(path.join(root, 'node_modules'));
  const files = [];
  const walk = (dir, depth) => {
    let entries;
    try {
      entries = fs.readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const full = path.join(dir, e.name);
      if (e.isDirectory() && depth < 6 && e.name !== '.cache') walk(full, depth + 1);
      else if (e.isFile() && /\.md$/i.test(e.name)) files.push(full);
    }
  };
  walk(top, 0);
  files.sort();
  const seen = new Set();
  const texts = [];
  for (const f of files) {
    const text = fs.readFileSync(f, 'utf8').replace(/^\uFEFF/, '');
    if (text.length < 200 || seen.has(text)) continue;
    seen.add(text);
    texts.push(text.endsWith('\n') ? text : `${text}\n`);
  }
  return texts;
}

// Each later pass over the files changes other common words, so that no block repeats one of an earlier pass (the engine
// remembers pieces by their text).
const passes = [
  (t) => t,
  (t) => t.replace(/\bthe\b/g, 'THE').replace(/\band\b/g, 'AND'),
  (t) => t.replace(/\bto\b/g, 'TO').replace(/\bof\b/g, 'OF'),
  (t) => t.replace(/\bin\b/g, 'IN').replace(/\bis\b/g, 'IS'),
  (t) => t.replace(/\bfor\b/g, 'FOR').replace(/\bwith\b/g, 'WITH'),
];

/** Whole files of the corpus, in order, until about `size` characters. */
function concatenation(texts, size) {
  const parts = [];
  let length = 0;
  for (let pass = 0; pass < passes.length && length < size * 0.95; pass++) {
    for (const text of texts) {
      if (length >= size * 0.95) break;
      if (length + text.length > size * 1.05) continue;
      parts.push(passes[pass](text));
      length += text.length + 1;
    }
  }
  return parts.join('\n');
}

/** Prose lines of the corpus: the items and cells of the generated shapes. */
function proseLines(texts) {
  const lines = [];
  for (const text of texts) {
    for (const line of text.split('\n')) {
      if (line.length > 20 && /^[A-Za-z]/.test(line) && !line.includes('|')) lines.push(line.trim());
    }
  }
  return lines;
}

/** About `size` characters of lists nested up to six deep, items from the corpus; a new list every 400 items, or one. */
function nestedLists(lines, size, { one = false } = {}) {
  const out = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    if (i % 400 === 0 && i && !one) out.push(`\nList ${i / 400}.\n`);
    const depth = [0, 1, 2, 3, 4, 5, 4, 3, 2, 1][i % 10];
    const line = `${'  '.repeat(depth)}- ${lines[i % lines.length]} (${i})`;
    out.push(line);
    length += line.length + 1;
  }
  return `# Nested lists\n\n${out.join('\n')}\n`;
}

function table(lines, rows) {
  const cell = (i) => lines[i % lines.length].slice(0, 60).replace(/\|/g, '\\|');
  const out = ['| # | Name | Description | Note |', '| ---: | --- | --- | :-: |'];
  for (let i = 0; i < rows; i++) out.push(`| ${i} | ${cell(i * 3).split(' ')[0]} | ${cell(i * 3 + 1)} | ${cell(i * 3 + 2)} |`);
  return `# Table\n\n${out.join('\n')}\n`;
}

/** `count` code blocks of 20 lines of real JavaScript, each after a sentence. */
function codeBlocks(lines, count) {
  const source = fs.readFileSync(path.join(root, 'node_modules/react-dom/cjs/react-dom-client.development.js'), 'utf8').split('\n').filter((l) => l.trim());
  const out = ['# Code\n'];
  for (let i = 0; i < count; i++) {
    const code = source.slice(i * 20, i * 20 + 20).map((l) => l.replace(/`{3,}/g, '`'));
    out.push(`${lines[i % lines.length]}\n\n\`\`\`js\n${code.join('\n')}\n\`\`\`\n`);
  }
  return out.join('\n');
}

const texts = corpus();
const lines = proseLines(texts);
const shapes = {
  '10k': () => concatenation(texts, 10_000),
  '100k': () => concatenation(texts, 100_000),
  '1m': () => concatenation(texts, 1_000_000),
  '5m': () => concatenation(texts, 5_000_000),
  '20m': () => concatenation(texts, 20_000_000),
  lists: () => nestedLists(lines, 1_000_000),
  onelist: () => nestedLists(lines, 1_000_000, { one: true }),
  table: () => table(lines, 2000),
  code: () => codeBlocks(lines, 200),
};
const names = {
  '10k': '10 KB READMEs',
  '100k': '100 KB READMEs',
  '1m': '1 MB READMEs',
  '5m': '5 MB READMEs',
  '20m': '20 MB READMEs',
  lists: '1 MB nested lists',
  onelist: '1 MB, one nested list',
  table: '2,000-row table',
  code: '200 code blocks',
};
for (const key of picked) if (!shapes[key]) throw new Error(`unknown document ${key}: pick from ${Object.keys(shapes).join(', ')}`);

const docsDir = path.join(work, 'docs');
fs.mkdirSync(docsDir);
const documents = picked.map((key) => {
  const text = `${shapes[key]()}\n\n${MARKER}\n`;
  const file = path.join(docsDir, `${key}.md`);
  fs.writeFileSync(file, text);
  return { key, name: names[key], text, file };
});

// --write=<folder>: only write the documents there, to look at them.
const writeTo = opt('write', '');
if (writeTo) {
  fs.mkdirSync(writeTo, { recursive: true });
  for (const doc of documents) fs.writeFileSync(path.join(writeTo, `${doc.key}.md`), doc.text);
  process.exit(0);
}

// ---- Processes -------------------------------------------------------------------------------------------------
/** Sum of PSS and RSS (MB) of a process tree, and its processes' names. */
function memoryOf(pid) {
  let pss = 0;
  let rss = 0;
  const tree = processTree(pid);
  const each = [];
  for (const p of tree) {
    try {
      const rollup = fs.readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8');
      const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(rollup)[1]);
      pss += kb('Pss');
      rss += kb('Rss');
      each.push({ comm: p.comm, pss: kb('Pss') / 1024, rss: kb('Rss') / 1024, anon: kb('Pss_Anon') / 1024 });
    } catch {}
  }
  return { pss: pss / 1024, rss: rss / 1024, processes: tree.map((p) => p.comm), each };
}

/** The memory of a process tree at each of the --settle= times after now. */
async function settled(pid) {
  const out = [];
  const start = performance.now();
  for (const seconds of settle) {
    await sleep(Math.max(0, start + seconds * 1000 - performance.now()));
    out.push(memoryOf(pid));
  }
  return out;
}

/** The app's process under this benchmark (WebDriver starts it). */
function appPid() {
  const table = processTable();
  const mine = (pid) => {
    for (let p = pid, n = 0; p > 1 && n < 20; p = table.get(p)?.ppid ?? 0, n++) if (p === process.pid) return true;
    return false;
  };
  for (const pid of table.keys()) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) === binary && mine(pid)) return pid;
    } catch {}
  }
  throw new Error(`no ${binary} process under this benchmark`);
}

// ---- cmark-gfm -------------------------------------------------------------------------------------------------
const cmarkArgs = ['--unsafe', '-e', 'table', '-e', 'strikethrough', '-e', 'autolink', '-e', 'tagfilter', '-e', 'tasklist'];
function cmarkTime(file) {
  const times = [];
  for (let i = 0; i < 5; i++) {
    const t = performance.now();
    const r = spawnSync('cmark-gfm', [...cmarkArgs, file], { maxBuffer: 1 << 28 });
    times.push(performance.now() - t);
    if (r.status !== 0) throw new Error(`cmark-gfm failed on ${file}`);
  }
  return median(times);
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const emptyFile = path.join(work, 'empty.md');
fs.writeFileSync(emptyFile, '');
const cmarkStart = cmarkTime(emptyFile);

// ---- The floor -------------------------------------------------------------------------------------------------
const floorBinary = path.join(work, 'floor');
buildProgram(root, 'scripts/bench-floor.c', floorBinary, ['webkit2gtk-4.1']);
for (const sheet of ['tailwind.css', 'style.css']) fs.copyFileSync(path.join(root, 'dist', sheet), path.join(docsDir, sheet));

/** Runs in the floor page from its start: frames until 1 s after the load, then the figures in the title. */
function floorProbe(marker) {
  const now = () => performance.now();
  let last = now();
  let gap = 0;
  let first = null;
  let full = null;
  const frame = () => {
    const t = now();
    gap = Math.max(gap, t - last);
    last = t;
    if (first === null && document.querySelector('article.doc > *')) first = t;
    if (full !== null && t - full > 1000) {
      const nodes = document.querySelector('article.doc').getElementsByTagName('*').length;
      const whole = document.querySelector('article.doc').lastElementChild?.textContent.includes(marker);
      document.title = `result:${JSON.stringify({ first, full, gap, nodes, whole })}`;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => (full = now()))));
}

function floorPage(doc) {
  const html = spawnSync('cmark-gfm', [...cmarkArgs, doc.file], { maxBuffer: 1 << 28 }).stdout.toString('utf8');
  const page = path.join(docsDir, `${doc.key}.html`);
  fs.writeFileSync(
    page,
    '<!doctype html><html lang="en" data-theme="light" data-os="linux"><head><meta charset="UTF-8">' +
      // Offline, as the app: no remote pictures, no scripts but the probe. The root is marked as the app's shell marks
      // its pages (the same font lists).
      `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src file: 'unsafe-inline'; img-src file: data:; script-src 'nonce-probe'">` +
      '<link rel="stylesheet" href="tailwind.css"><link rel="stylesheet" href="style.css">' +
      `<script nonce="probe">(${floorProbe})(${JSON.stringify(MARKER)})</script></head><body>` +
      `<div class="doc-scroll" style="height:100vh;overflow:auto"><article class="doc">${html}</article></div></body></html>`,
  );
  return page;
}

/** A display, window manager and session bus for the floor browser, as the harness gives the app. */
async function floorDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve) => xvfb.stdio[3].once('data', (d) => resolve(`:${String(d).trim()}`)));
  const home = path.join(work, 'floor-home');
  const runtime = path.join(home, 'run');
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const env = { ...process.env };
  for (const key of Object.keys(env)) if (/^(XDG_|DBUS_|WAYLAND_|GTK_|GDK_|WEBKIT_|LORVEX_)/.test(key)) delete env[key];
  Object.assign(env, { DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_CACHE_HOME: path.join(home, 'cache'), GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory', LANG: 'C.UTF-8' });
  if (floorPainting === 'app' && !gpuRenderNode()) Object.assign(env, { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' });
  const bus = `unix:path=${path.join(runtime, 'bus')}`;
  const dbus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${bus}`], { env, stdio: 'ignore' });
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  env.DBUS_SESSION_BUS_ADDRESS = bus;
  while (!fs.existsSync(path.join(runtime, 'bus'))) await sleep(20);
  await sleep(500);
  const stop = () => [wm, dbus, xvfb].forEach((p) => p.kill('SIGKILL'));
  process.on('exit', stop);
  return { env, stop };
}

async function floorRun(display, doc) {
  const page = floorPage(doc);
  const child = spawn(floorBinary, [`file://${page}`, String(width), String(height)], { env: display.env, stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  const result = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the floor page of ${doc.key} did not report`)), 600_000);
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n').find((l) => l.startsWith('result:'));
      if (line) {
        clearTimeout(timer);
        resolve(JSON.parse(line.slice('result:'.length)));
      }
    });
    child.on('exit', () => reject(new Error(`the floor browser ended on ${doc.key}`)));
  });
  result.memory = memoryOf(child.pid);
  result.settled = await settled(child.pid);
  child.kill('SIGKILL');
  await new Promise((r) => child.once('exit', r));
  return result;
}

// ---- Lorvex ----------------------------------------------------------------------------------------------------
/** Runs in the app's page: clicks Open and times the document's arrival, as `floorProbe` does for the floor. */
async function lorvexProbe(marker) {
  const now = () => performance.now();
  const start = now();
  let last = start;
  let gap = 0;
  let first = null;
  let full = null;
  // The last block: the app nests blocks in sections and windows a long document (the end is there once scrolled to).
  const hasEnd = (doc) => {
    let level = [doc];
    for (let depth = 0; depth < 8 && level.length; depth++) {
      const next = [];
      for (const el of level) {
        const kids = el.children;
        for (let i = kids.length - 1; i >= Math.max(0, kids.length - 3); i--) {
          if (kids[i].children.length > 4) next.push(kids[i]);
          else if (kids[i].textContent.includes(marker)) return true;
        }
      }
      level = next.slice(0, 9);
    }
    return false;
  };
  document.querySelector('[data-open-file]').click();
  await new Promise((resolve) => {
    const frame = () => {
      const t = now();
      gap = Math.max(gap, t - last);
      last = t;
      const doc = document.querySelector('article.doc');
      // A windowed document may start with an empty spacer: any block with text counts.
      if (first === null && doc?.querySelector('h1, h2, h3, h4, h5, h6, p, li, pre, td')) first = t;
      if (full === null && doc?.firstElementChild) {
        // A huge block, or a long document, mounting in stages is not whole until its last stage is in; a document
        // in stages is not scrolled meanwhile (the reader at its top does not see them).
        if (hasEnd(doc) && !doc.matches('[data-staging]') && !doc.querySelector('[data-staging]')) full = -1;
        else if (!doc.matches('[data-staging]')) {
          const area = document.querySelector('.doc-scroll');
          if (area) area.scrollTop = area.scrollHeight;
        }
      } else if (full === -1) full = t;
      if (full > 0 && t - full > 1000) return resolve();
      // Never seen whole: report what there is rather than wait for ever.
      if (t - start > 300_000) return resolve();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const nodes = document.querySelector('article.doc').getElementsByTagName('*').length;
  return { first: first === null ? NaN : first - start, full: full > 0 ? full - start : NaN, gap, nodes };
}

async function startApp(tag) {
  const context = { name: `bench-side-${tag}`, after: (fn) => (context.done = fn) };
  const app = await launch(context, {
    binary,
    timeout: 120_000,
    prepare: async (dirs) => {
      const folder = path.join(dirs.config, 'LorvexMD');
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, 'settings.json'), JSON.stringify({ lang: 'en', theme: 'light', loadAnim: false, privacy: { usage: false, autoError: false } }));
    },
  });
  await app.window('index.html');
  await app.driver.manage().setTimeouts({ script: 900_000 });
  return app;
}

/** Opens a file in a new tab of the app's current window and answers the page's figures. */
async function openInTab(app, file) {
  await app.exec(() => document.querySelector('[data-new-tab]')?.click());
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-open-file]')), { what: 'an empty view' });
  await app.pushDialog({ paths: [file] });
  return app.execAsync(lorvexProbe, MARKER);
}

async function lorvexRun(doc) {
  const app = await startApp(doc.key);
  try {
    // Let the start settle first (the first tab's page, the overlay).
    await sleep(2000);
    const m = await openInTab(app, doc.file);
    m.memory = memoryOf(appPid());
    m.settled = await settled(appPid());
    return m;
  } finally {
    await app.close();
  }
}

const IDLE_MS = 30_000;

/**
 * CPU of the app with 20 small documents open, once they settled: % of one core over 30 s. The kernel reports each
 * process's time in whole clock ticks (10 ms): over 10 s, a tick more or less in each of three processes moved the
 * figure by 0.3 %.
 */
async function idleCpu() {
  const small = texts.filter((t) => t.length > 3000 && t.length < 20_000).slice(0, 20);
  const app = await startApp('idle');
  try {
    for (const [i, text] of small.entries()) {
      const file = path.join(docsDir, `small-${i}.md`);
      fs.writeFileSync(file, `${text}\n\n${MARKER}\n`);
      await openInTab(app, file);
    }
    await sleep(5000);
    const pid = appPid();
    const ticks = () => processTree(pid).reduce((sum, p) => sum + p.ticks, 0);
    const hz = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;
    const byProcess = () => new Map(processTree(pid).map((p) => [p.pid, p]));
    const before = byProcess();
    const t0 = ticks();
    const w0 = performance.now();
    await sleep(IDLE_MS);
    const seconds = (performance.now() - w0) / 1000;
    const cpu = ((ticks() - t0) / hz / seconds) * 100;
    // Which process spent it: the host, its web processes, the network process.
    const split = [...byProcess()].map(([id, p]) => `${p.comm} ${(((p.ticks - (before.get(id)?.ticks ?? 0)) / hz / seconds) * 100).toFixed(2)}`);
    return { cpu, split, documents: small.length, memory: memoryOf(pid) };
  } finally {
    await app.close();
  }
}

// ---- The run ---------------------------------------------------------------------------------------------------
const engine = documents.length ? await bundleRenderEngine(root, 'bench-side') : null;
const display = documents.length ? await floorDisplay() : { stop: () => {} };
// As many threads as the page's pool starts here: the cores but one, at most three.
const threadTotal = Math.max(1, Math.min(3, os.cpus().length - 1));
const threads = documents.length ? await parseThreads(root, threadTotal) : null;
const rows = [];
try {
  for (const doc of documents) {
    for (let run = 0; run < runs; run++) {
      const row = { doc, load: load() };
      row.cmark = Math.max(0.01, cmarkTime(doc.file) - cmarkStart);
      const huge = doc.text.length > 2e6;
      for (let i = 0; i < (huge ? 0 : 2); i++) {
        engine.stageTimes(doc.text, 1);
        await engine.threadedParseTime(doc.text, threads.parseAway, threads.ahead);
      }
      row.parse = engine.stageTimes(doc.text, huge ? 1 : 3).parse;
      const threaded = [];
      for (let i = 0; i < (huge ? 1 : 3); i++) threaded.push(await engine.threadedParseTime(doc.text, threads.parseAway, threads.ahead));
      row.parseAll = threaded.sort((a, b) => a - b)[Math.floor(threaded.length / 2)];
      engine.clearPieceCaches();
      row.floor = await floorRun(display, doc);
      row.lorvex = await lorvexRun(doc);
      row.loadAfter = load();
      rows.push(row);
      console.log(`${doc.name}: done (load ${row.load} -> ${row.loadAfter})`);
    }
  }
} finally {
  display.stop();
  await threads?.stop();
}
const idleResult = idle ? await idleCpu() : null;

// ---- The table -------------------------------------------------------------------------------------------------
const s = (ms) => (ms >= 10_000 ? `${(ms / 1000).toFixed(1)} s` : ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms)} ms`);
const x = (a, b) => `${(a / b).toFixed(1)}x`;
const mb = (m) => `${Math.round(m.pss)}/${Math.round(m.rss)} MB`;
console.log('');
console.log(`Lorvex: ${binary}; ${os.cpus().length} cores; cmark-gfm process start ${cmarkStart.toFixed(1)} ms (taken off)`);
console.log(`Parse: one thread, then ${threadTotal} threads as the page runs them.`);
const cpuPainting = !gpuRenderNode();
console.log(
  `Painting: ${cpuPainting ? 'no GPU render node: the app paints on the CPU without compositing' : 'the GPU'}; ` +
    `the floor ${floorPainting === 'app' ? 'the same' : "with WebKit's own choice"}.`,
);
console.log('| document | size | load | parse | / cmark-gfm | first content | / floor | fully rendered | / floor | longest freeze | / floor | memory (PSS/RSS) | / floor (PSS) | elements | / floor |');
console.log('|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|');
for (const r of rows) {
  const { floor: f, lorvex: l } = r;
  console.log(
    `| ${r.doc.name} | ${(r.doc.text.length / 1000).toFixed(0)} kB | ${r.load}-${r.loadAfter} | ${s(r.parse)} / ${s(r.parseAll)} (cmark-gfm ${r.cmark.toFixed(1)} ms) | ${x(r.parse, r.cmark)} / ${x(r.parseAll, r.cmark)} ` +
      `| ${s(l.first)} (floor ${s(f.first)}) | ${x(l.first, f.first)} | ${s(l.full)} (${s(f.full)}) | ${x(l.full, f.full)} ` +
      `| ${s(l.gap)} (${s(f.gap)}) | ${x(l.gap, f.gap)} | ${mb(l.memory)} (${mb(f.memory)}) | ${x(l.memory.pss, f.memory.pss)} ` +
      `| ${l.nodes} (${f.nodes}) | ${x(l.nodes, f.nodes)} |`,
  );
}
for (const r of rows) {
  if (!r.floor.whole) console.log(`note: the floor page of ${r.doc.name} did not end with the marker block`);
}
if (rows.length) {
  const r = rows[0];
  console.log(`processes: lorvex ${r.lorvex.memory.processes.join(', ')}; floor ${r.floor.memory.processes.join(', ')}`);
}
// Where the memory is: each process in start order (PSS/RSS, and the anonymous part of PSS).
const each = (m) => m.each.map((p) => `${p.comm} ${Math.round(p.pss)}/${Math.round(p.rss)} (anon ${Math.round(p.anon)})`).join(', ');
for (const r of rows) console.log(`memory by process, ${r.doc.name}: lorvex ${each(r.lorvex.memory)}; floor ${each(r.floor.memory)}`);
for (const r of rows) {
  const { floor: f, lorvex: l } = r;
  settle.forEach((seconds, i) => {
    const [a, b] = [l.settled[i], f.settled[i]];
    console.log(`memory ${seconds} s later, ${r.doc.name}: lorvex ${mb(a)} (floor ${mb(b)}) = ${x(a.pss, b.pss)} PSS; lorvex ${each(a)}; floor ${each(b)}`);
  });
}
if (idleResult) {
  console.log(`idle CPU with ${idleResult.documents} small documents open: ${idleResult.cpu.toFixed(2)} % of a core over ${IDLE_MS / 1000} s (memory ${mb(idleResult.memory)}, load ${load()})`);
  console.log(`idle CPU by process (% of a core): ${idleResult.split.join(', ')}`);
}
process.exit(0);
