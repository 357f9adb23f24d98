// Read-aloud benchmark in the real app: a generated document of about 1 MB opened in `build/host/lorvex` under Xvfb,
// the read-aloud panel open over a scripted speech synthesis, and the time from the press on Play (and on "From
// visible text" halfway down, and on Next while stopped) to the first utterance handed to the synthesis. Also the
// time to cut the mounted part of the document into sentences, and how many sentences that was.
// Goal: Play to the first utterance under 300 ms on 1 MB. Figures move with the machine's load. Measured on the
// shared build machine (medians of 5): Play 11 ms, Next 8 ms, From visible text 11 ms on the default 1 MB document
// (mounted in groups, about 400 blocks mounted); with --whole (1,460 blocks, about 17,500 sentences, all mounted)
// Play 45 ms, Next 32 ms, From visible text 120 ms.
// --whole: fewer, longer paragraphs (under the 2,000 blocks from which a document mounts only the groups near the
// view), so the whole megabyte is mounted and cut into sentences at every start (about 20,000 sentences).
// Run: node scripts/bench-tts.mjs [--size=1000000] [--runs=5] [--whole]   (needs the built program: scripts/setup.sh --app)
import fs from 'node:fs';
import path from 'node:path';

import { answeredProfile, launch } from '../tests/e2e/harness.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const size = Number(opt('size', '1000000'));
const runs = Number(opt('runs', '5'));
const whole = args.includes('--whole');

const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore'.split(' ');
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}
function sentence(r, n) {
  const out = [];
  for (let i = 0; i < n; i++) out.push(words[Math.floor(r() * words.length)]);
  const k = r();
  return `${out.join(' ')}${k < 0.1 ? '!' : k < 0.2 ? '?' : '.'}`;
}
/** Sections of paragraphs of several sentences, lists and the odd code block, about `size` characters. */
function documentOf(n) {
  const r = rng(n);
  let text = '# Long read\n\n';
  for (let i = 0; whole && text.length < n; i++) {
    text += `## Section ${i}\n\n${Array.from({ length: 24 }, () => sentence(r, 6 + Math.floor(r() * 6))).join(' ')}\n\n`;
  }
  for (let i = 0; text.length < n; i++) {
    text += `## Section ${i}\n\n${sentence(r, 12)} ${sentence(r, 9)} ${sentence(r, 15)}\n\n`;
    text += `- ${sentence(r, 8)}\n- ${sentence(r, 8)}\n  - ${sentence(r, 6)}\n\n`;
    if (i % 4 === 0) text += '```js\nconst x = 1;\n```\n\n';
  }
  return text;
}

const t = { after: () => undefined, diagnostic: () => undefined, name: 'bench-tts' };
const teardown = [];
t.after = (fn) => teardown.push(fn);

const app = await launch(t, { prepare: answeredProfile() });
try {
  await app.window('index.html');
  const file = path.join(app.dirs.docs, 'long.md');
  fs.writeFileSync(file, documentOf(size));
  await app.shell('event.emit', { event: 'open-files', payload: [file] });
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc h2')), { what: 'the document', timeout: 180_000 });
  await app.exec(() => {
    const s = new EventTarget();
    Object.assign(s, { first: null });
    s.getVoices = () => [{ name: 'kal', lang: 'en-US', localService: true }];
    s.speak = (u) => {
      s.first ??= { t: performance.now(), text: u.text };
    };
    s.cancel = () => undefined;
    Object.defineProperty(window, 'speechSynthesis', { configurable: true, value: s });
    window.SpeechSynthesisUtterance = class {
      constructor(text) {
        this.text = text;
      }
    };
  });
  await app.exec(() => document.querySelector('[data-tts-btn]').click());
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-tts-play]:not(:disabled)')), { what: 'the panel' });

  /** Presses a control in the page and answers the ms to the first utterance, then stops reading. */
  const press = (css) =>
    app.execAsync(async (sel) => {
      const s = window.speechSynthesis;
      s.first = null;
      const t0 = performance.now();
      document.querySelector(sel).click();
      const took = s.first ? s.first.t - t0 : null;
      // Stop: the panel closes and opens again.
      document.querySelector('[data-tts-panel] .vh-x').click();
      await new Promise((r) => setTimeout(r, 50));
      document.querySelector('[data-tts-btn]').click();
      await new Promise((r) => setTimeout(r, 50));
      return took;
    }, css);

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const measure = async (name, css, before) => {
    const times = [];
    for (let i = 0; i < runs; i++) {
      if (before) await before();
      times.push(await press(css));
    }
    console.log(`${name.padEnd(34)} median ${median(times).toFixed(1)} ms   runs ${times.map((x) => x.toFixed(1)).join(', ')}`);
  };
  const info = await app.exec(() => ({
    blocks: document.querySelectorAll('article.doc p, article.doc li, article.doc h2').length,
    lazy: !!document.querySelector('[data-run-gap]'),
    stops: (document.querySelector('article.doc').textContent.match(/[.!?]/g) ?? []).length,
  }));
  console.log(`document ${(size / 1e6).toFixed(2)} MB; mounted readable blocks ${info.blocks} (about ${info.stops} sentences); mounted in groups: ${info.lazy}`);
  await measure('Play to first utterance', '[data-tts-play]');
  await measure('Next (stopped) to first utterance', '[data-tts-next]');
  await measure('From visible text, halfway down', '[data-tts-from="view"]', () =>
    app.exec(() => {
      const sc = document.querySelector('.doc-scroll');
      sc.scrollTop = sc.scrollHeight / 2;
      return new Promise((r) => setTimeout(r, 300));
    }),
  );
} finally {
  await app.close();
  for (const fn of teardown) await fn();
}
