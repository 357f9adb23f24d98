// Commit benchmark in the real app: the time from the key that commits an edit of one paragraph (Ctrl+Enter) to the
// first frame showing the re-rendered document, and the longest gap between two frames from that key until half a
// second after; and the time from a press on a paragraph to the frame after the first with its session open. On the
// side benchmark's documents (real Markdown from node_modules, 100 KB and 1 MB).
// The first commit of a document runs cold code; the rest are printed apart from it.
// Goal: a commit at most 100 ms at 100 KB and 300 ms at 1 MB, and no gap between frames over 100 ms.
// Measured (8 cores, load 0.7-1.8, medians of 4 later commits): at 100 KB 272-334 ms while a rule of the style sheet
// made every start and end of an edit restyle the whole document, 158-162 ms since; at 1 MB (windowed) 125-139 ms,
// then 114-131 ms. Where the 100 KB commit goes now: the edited piece's parse 30-45 ms, the cut 5-9, conversion 13-20,
// the document stages 4-7, compilation 22-33, React 35-55 (the blocks after the edit take new positions), layout and
// paint about 20. A press on a paragraph to its session: 57-94 ms before the fix, 48-79 ms since. Since the blocks
// an edit moves keep their elements (their ranges moved in the page), at 100 KB 123-156 ms (87-210): the edited
// piece's parse 48-72 ms, conversion 7-20, the document stages and compilation 5-16, React 16-41 (moving the ranges
// of about 800 blocks 7-15 of it). A pause in typing now readies the commit's parse on a parse thread: with a pause of
// 1 s before Ctrl+Enter the parse step falls from 60 to 13 ms median; after 300 ms it is not ready yet.
// Run: node scripts/bench-commit-app.mjs [--docs=100k,1m] [--commits=N] [--pause=MS]
//   --pause  how long the typing pauses before Ctrl+Enter, ms (default 300)
// LORVEX_BINARY picks another build of the app. Needs the built app (scripts/setup.sh).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Key } from 'selenium-webdriver';

import { launchWith, unlock } from '../tests/e2e/documents.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const opt = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const picked = opt('docs', '100k,1m').split(',').filter(Boolean);
// At least two: the first commit is printed apart from the rest.
const commits = Math.max(2, Number(opt('commits', '6')));
const pause = Number(opt('pause', '300'));
if (process.env.LORVEX_BINARY) process.env.LORVEX_BINARY = path.resolve(process.env.LORVEX_BINARY);
const load = () => os.loadavg()[0].toFixed(1);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The documents, as the side benchmark builds them.
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lorvex-bench-commit-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
const written = spawnSync(process.execPath, [path.join(root, 'scripts/bench-side.mjs'), `--docs=${picked.join(',')}`, `--write=${work}`], { stdio: 'inherit' });
if (written.status !== 0) throw new Error('the documents could not be written');

/** Runs in the page: times the next Ctrl+Enter to the first frame whose document holds `mark` outside a session. */
function commitProbe(mark) {
  const probe = { start: null, end: null, gap: 0, done: false };
  window.__commitProbe = probe;
  let last = null;
  const shown = () => {
    if (document.querySelector('.editing')) return false;
    for (const p of document.querySelectorAll('article.doc p')) if (p.textContent.includes(mark)) return true;
    return false;
  };
  const onKey = (e) => {
    if (e.key !== 'Enter' || !e.ctrlKey) return;
    probe.start = last = performance.now();
    removeEventListener('keydown', onKey, { capture: true });
  };
  addEventListener('keydown', onKey, { capture: true });
  const frame = () => {
    const t = performance.now();
    if (probe.start !== null) {
      probe.gap = Math.max(probe.gap, t - last);
      last = t;
      if (probe.end === null && shown()) probe.end = t;
      if (probe.end !== null && t - probe.end > 500) {
        probe.done = true;
        return;
      }
      if (t - probe.start > 60_000) {
        probe.done = true;
        return;
      }
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

/** Runs in the page: times the next press to the first frame with a session open. */
function sessionProbe() {
  const probe = { start: null, end: null, done: false };
  window.__sessionProbe = probe;
  const onPress = () => {
    probe.start = performance.now();
    for (const type of ['pointerdown', 'mousedown']) removeEventListener(type, onPress, { capture: true });
  };
  for (const type of ['pointerdown', 'mousedown']) addEventListener(type, onPress, { capture: true });
  const frame = () => {
    const t = performance.now();
    // The frame after the one that found the session: the session's style and layout are in then.
    if (probe.seen) {
      probe.end = t;
      probe.done = true;
      return;
    }
    if (probe.start !== null && document.querySelector('.editing')) probe.seen = true;
    if (probe.start !== null && t - probe.start > 30_000) {
      probe.done = true;
      return;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

async function measure(key) {
  const text = fs.readFileSync(path.join(work, `${key}.md`), 'utf8');
  const context = { name: `bench-commit-${key}`, after: (fn) => (context.done = fn) };
  const app = await launchWith(context, { [`${key}.md`]: text }, { timeout: 120_000, settings: { loadAnim: false } });
  try {
    await app.waitFor(() => app.exec(() => document.querySelectorAll('article.doc p[data-pos]').length > 12), { what: 'the document', timeout: 120_000 });
    // The whole rendered and settled.
    await sleep(4000);
    await unlock(app);
    const out = [];
    for (let i = 0; i < commits; i++) {
      const mark = `zqcommit${i}`;
      // A paragraph of plain text, a different one each time.
      const paragraph = await app.exec((n) => {
        const plain = [...document.querySelectorAll('article.doc p[data-pos]')].filter((p) => !p.querySelector('a, img, code') && p.textContent.length > 20);
        return plain[n % plain.length];
      }, i);
      await app.exec((el) => el.scrollIntoView({ block: 'center' }), paragraph);
      await sleep(300);
      await app.exec(sessionProbe);
      await paragraph.click();
      await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'a session' });
      const session = await app.waitFor(() => app.exec(() => (window.__sessionProbe?.done ? window.__sessionProbe : null)), { what: 'the session probe' });
      await app.driver.actions().sendKeys(Key.END, ` ${mark}`).perform();
      await sleep(pause);
      await app.exec(commitProbe, mark);
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
      const probe = await app.waitFor(() => app.exec(() => (window.__commitProbe?.done ? window.__commitProbe : null)), { what: 'the commit', timeout: 90_000 });
      out.push({ commit: probe.end === null ? NaN : probe.end - probe.start, gap: probe.gap, session: session.end === null ? NaN : session.end - session.start });
      await sleep(1000);
    }
    return out;
  } finally {
    await app.close();
  }
}

const s = (ms) => (Number.isNaN(ms) ? 'never' : ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms)} ms`);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const rows = [];
for (const key of picked) {
  const before = load();
  const runs = await measure(key);
  rows.push({ key, runs, load: `${before}-${load()}` });
  console.log(`${key}: done`);
}
console.log('');
console.log(`Lorvex: ${process.env.LORVEX_BINARY || 'build/host/lorvex'}; ${os.cpus().length} cores; ${commits} commits per document, typing paused ${pause} ms before each`);
console.log('| document | load | first commit (longest gap) | later commits, median (range) | longest gap of the later | press to session, median (range) |');
console.log('|---|---|---:|---:|---:|---:|');
for (const { key, runs, load: l } of rows) {
  const [first, ...rest] = runs;
  const times = rest.map((r) => r.commit);
  const sessions = runs.map((r) => r.session);
  console.log(
    `| ${key} | ${l} | ${s(first.commit)} (${s(first.gap)}) | ${s(median(times))} (${s(Math.min(...times))}-${s(Math.max(...times))}) | ${s(Math.max(...rest.map((r) => r.gap)))} ` +
      `| ${s(median(sessions))} (${s(Math.min(...sessions))}-${s(Math.max(...sessions))}) |`,
  );
}
process.exit(0);
