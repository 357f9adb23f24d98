// Read-aloud end to end: the rail's read-aloud item and panel over a scripted speech synthesis put in the page's
// place (what is spoken, with which voice, and what is highlighted meanwhile), every cause that stops reading, a
// click while the panel is open, the voice choices kept across a restart, a long document read across the groups
// it mounts, and a smoke run on the webview's own synthesis.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { answeredProfile, launch } from './harness.mjs';
import { showDoc, unlock } from './documents.mjs';

const T = { timeout: 240_000 };

/** Where the screenshots this suite takes are copied for review (outside the repository), when set. */
const SHOTS = process.env.TTS_SHOTS_DIR;

const ORDER = [
  '# Reading order',
  '',
  'The first sentence. The second sentence!',
  '',
  '- Item with a paragraph.',
  '',
  '  - Nested one.',
  '  - Nested two.',
  '',
  'Ends with a footnote.[^1] See https://example.com/page here.',
  '',
  '```js',
  'const skipped = "code.";',
  '```',
  '',
  '## Folded part',
  '',
  'Never read.',
  '',
  '## Last part',
  '',
  'Final words.',
  '',
  '[^1]: Footnote text.',
  '',
].join('\n');

const ORDER_READ = [
  'Reading order',
  'The first sentence.',
  'The second sentence!',
  'Item with a paragraph.',
  'Nested one.',
  'Nested two.',
  'Ends with a footnote.',
  // The written address became a link and is left out.
  'See  here.',
  'Folded part',
  'Last part',
  'Final words.',
];

const ENGLISH = [
  { name: 'awb', lang: 'en-GB' },
  { name: 'kal', lang: 'en-US' },
];

/**
 * Puts a scripted speech synthesis in the page's place. Each utterance is logged with its text, language, voice and
 * the text the "tts" highlight covers as it starts; with `auto` (ms) it ends by itself after that time, else
 * `speechSynthesis.end()` ends it. Cancelling fails the utterance with "interrupted", as the webview does.
 */
async function scriptSpeech(app, voices = ENGLISH, auto = 0) {
  await app.exec(
    (list, after) => {
      class Utterance {
        constructor(text) {
          Object.assign(this, { text, voice: null, lang: '', rate: 1, pitch: 1, volume: 1, onend: null, onerror: null });
        }
      }
      const s = new EventTarget();
      Object.assign(s, { log: [], speaking: null, auto: after });
      s.getVoices = () => list.map((v) => ({ ...v, localService: true, default: false, voiceURI: v.name }));
      s.speak = (u) => {
        const hl = CSS.highlights.get('tts');
        s.log.push({ text: u.text, lang: u.lang, voice: u.voice?.name ?? null, rate: u.rate, hl: hl ? [...hl].map(String).join('') : null });
        s.speaking = u;
        if (s.auto) setTimeout(() => s.speaking === u && s.end(), s.auto);
      };
      s.end = () => {
        const u = s.speaking;
        s.speaking = null;
        u?.onend?.();
      };
      s.cancel = () => {
        const u = s.speaking;
        s.speaking = null;
        if (u) setTimeout(() => u.onerror?.({ error: 'interrupted' }), 0);
      };
      s.pause = s.resume = () => undefined;
      Object.defineProperty(window, 'speechSynthesis', { configurable: true, value: s });
      window.SpeechSynthesisUtterance = Utterance;
      s.dispatchEvent(new Event('voiceschanged'));
    },
    voices,
    auto,
  );
}

const spoken = (app) => app.exec(() => window.speechSynthesis.log);
const texts = async (app) => (await spoken(app)).map((u) => u.text);

/** The reading state: the panel's control row, the rail item's mark and whether a highlight is registered. */
const reading = (app) =>
  app.exec(() => ({
    panel: document.querySelector('[data-tts-panel] [data-tts-state]')?.getAttribute('data-tts-state') ?? null,
    item: document.querySelector('[data-tts-btn]')?.getAttribute('data-tts-state') ?? null,
    hl: CSS.highlights.has('tts'),
  }));

async function clickCss(app, css) {
  await app.waitFor(async () => (await (await app.driver.findElement(By.css(css))).click(), true), { what: `a click on ${css}` });
}

async function openPanel(app) {
  if (await app.exec(() => !!document.querySelector('[data-tts-panel]'))) return;
  await clickCss(app, '[data-tts-btn]');
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-tts-panel] [data-tts-play]:not(:disabled)')), {
    what: 'the read-aloud panel with a voice',
  });
}

const waitState = (app, panel, what) =>
  app.waitFor(async () => (await reading(app)).panel === panel, { what: what ?? `reading ${panel}` });

/** Waits until the page has painted (the screenshot shows the last painted frame) and saves a screenshot. */
async function shot(app, name) {
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))));
  const file = await app.screenshot(name);
  if (SHOTS) fs.mkdirSync(SHOTS, { recursive: true }), fs.copyFileSync(file, path.join(SHOTS, path.basename(file)));
}

async function start(t, files, settings = {}) {
  const app = await launch(t, { prepare: answeredProfile(settings) });
  await app.window('index.html');
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(app.dirs.docs, name), text);
  await app.openBySecondStart(Object.keys(files).map((n) => path.join(app.dirs.docs, n)));
  await app.waitFor(() => app.exec((n) => document.querySelectorAll('[data-tab]').length === n, Object.keys(files).length), {
    what: 'the documents open',
  });
  return app;
}

test('reads the rendered document in order with the spoken sentence highlighted; a click with the panel open edits nothing', T, async (t) => {
  // The session restores the document with its second section folded: its text is not read, its heading is.
  const app = await launch(t, {
    prepare: async (dirs) => {
      await answeredProfile({ theme: 'light' })(dirs);
      const doc = path.join(dirs.docs, 'order.md');
      fs.writeFileSync(doc, ORDER);
      const session = { views: [{ tabs: [{ path: doc, collapsed: ['1'] }], active: doc, frac: 1 }], activeView: 0 };
      fs.writeFileSync(path.join(dirs.config, 'LorvexMD', 'session.json'), JSON.stringify(session));
    },
  });
  await app.window('index.html');
  await app.setSize(1100, 760);
  await showDoc(app, 'order.md');
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc .md-section.collapsed')), { what: 'the folded section' });
  await scriptSpeech(app, ENGLISH, 5);
  await openPanel(app);
  assert.deepEqual(await reading(app), { panel: 'stopped', item: null, hl: false });

  const itemWhilePlaying = await app.watch(() => document.querySelector('[data-tts-btn]')?.getAttribute('data-tts-state'));
  await clickCss(app, '[data-tts-play]');
  await app.waitFor(async () => (await spoken(app)).length === ORDER_READ.length && (await reading(app)).panel === 'stopped', {
    what: 'the whole document read',
  });
  const log = await spoken(app);
  assert.deepEqual(
    log.map((u) => u.text),
    ORDER_READ,
  );
  // The highlight covers exactly the sentence being spoken; the voice is the first English one.
  for (const u of log) assert.equal(u.hl?.trim(), u.text);
  assert.deepEqual([...new Set(log.map((u) => `${u.voice} ${u.lang}`))], ['awb en-GB']);
  assert.equal(await app.waitFor(itemWhilePlaying, { what: 'the rail item marked while reading' }), 'playing');
  assert.deepEqual(await reading(app), { panel: 'stopped', item: null, hl: false });

  // Next while stopped starts with the second sentence; stepping by hand from here.
  await app.exec(() => (window.speechSynthesis.auto = 0));
  await clickCss(app, '[data-tts-next]');
  await app.waitFor(async () => (await texts(app)).at(-1) === 'The first sentence.', { what: 'next from stopped' });
  await clickCss(app, '[data-tts-next]');
  await clickCss(app, '[data-tts-next]');
  await app.waitFor(async () => (await spoken(app)).at(-1)?.hl === 'Item with a paragraph.', { what: 'two steps on' });
  await shot(app, 'panel-light');
  const settingsFile = path.join(app.configDir, 'settings.json');
  fs.writeFileSync(settingsFile, JSON.stringify({ ...JSON.parse(fs.readFileSync(settingsFile, 'utf8')), theme: 'dark' }));
  await app.shell('event.emit', { event: 'config-changed', payload: 'settings.json' });
  await app.waitFor(() => app.exec(() => document.documentElement.getAttribute('data-theme') === 'dark'), { what: 'the dark theme' });
  await shot(app, 'panel-dark');
  await clickCss(app, '[data-tts-play]');
  await waitState(app, 'paused');
  assert.equal((await reading(app)).item, 'paused');

  // With the panel open a click neither flashes the lock of the locked document nor opens an edit once unlocked:
  // it places the caret, and "From selection" reads from there.
  const flashed = await app.watch(() => !!document.querySelector('[data-lock-flash]'));
  const last = () => app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[contains(., 'Final words')]"));
  await (await last()).click();
  await unlock(app);
  await (await last()).click();
  await app.exec(() => new Promise((r) => setTimeout(r, 400)));
  assert.equal(await flashed(), null);
  assert.equal(await app.exec(() => !!document.querySelector('article.doc .editing, article.doc [contenteditable="true"]')), false);
  assert.equal(await app.exec(() => window.getSelection().anchorNode?.parentElement?.textContent), 'Final words.');
  await clickCss(app, '[data-tts-from="sel"]');
  await app.waitFor(async () => (await texts(app)).at(-1) === 'Final words.', { what: 'read from the caret' });
});

test('every cause of stopping stops reading and removes the highlight', T, async (t) => {
  const app = await start(t, { 'a.md': ORDER, 'b.md': '# Other\n\nOther text.\n' });
  await showDoc(app, 'a.md');
  // An edit made before reading, so that undo has something to undo while reading.
  await unlock(app);
  await (await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[contains(., 'Final words')]"))).click();
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc [contenteditable="true"]')), { what: 'an edit session' });
  await app.driver.actions().sendKeys(Key.END, ' More.').perform();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  await app.waitFor(() => app.exec(() => document.querySelector('article.doc')?.textContent.includes('Final words. More.')), { what: 'the edit committed' });
  await scriptSpeech(app);

  const file = path.join(app.dirs.docs, 'a.md');
  /** Opens an edit session through the add-block button between the first paragraph and the list. */
  const addBlock = async () => {
    const { x, y } = await app.exec(() => {
      const p = document.querySelector('article.doc p');
      const a = p.getBoundingClientRect();
      const b = p.nextElementSibling.getBoundingClientRect();
      return { x: Math.round(a.left + 40), y: Math.round((a.bottom + b.top) / 2) };
    });
    await app.driver.actions().move({ x, y }).perform();
    const button = await app.waitFor(async () => (await app.driver.findElements(By.css('[data-add-block]')))[0], { what: 'the add-block button' });
    await button.click();
  };
  // Each cause, and what undoes its side (the insert session is cancelled).
  const causes = [
    ['an edit session opening on the document', addBlock, () => app.driver.actions().sendKeys(Key.ESCAPE).perform()],
    ['an undo', () => app.driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform()],
    ['a reload after another program wrote the file', () => fs.writeFileSync(file, `${ORDER}\nAdded elsewhere.\n`)],
    ['another tab', () => showDoc(app, 'b.md')],
    ['closing the panel', () => clickCss(app, '[data-tts-panel] .vh-x')],
    ['Escape', () => app.driver.actions().sendKeys(Key.ESCAPE).perform()],
    ['folding the rail', () => clickCss(app, '[data-rail-fold]')],
    ["closing the document's tab", () => app.exec(() => document.querySelector('[data-tab][aria-selected="true"] [data-tab-close]').click())],
  ];
  for (const [name, cause, after] of causes) {
    t.diagnostic(`cause: ${name}`);
    await showDoc(app, 'a.md');
    // Unfolded again for the next cause (the handle slides while the rail folds: a click from here could miss it).
    if (await app.exec(() => document.querySelector('[data-rail-fold]')?.getAttribute('data-rail-fold') === 'folded')) {
      await app.exec(() => document.querySelector('[data-rail-fold]').click());
      await app.waitFor(() => app.exec(() => document.querySelector('[data-rail-fold]').getAttribute('data-rail-fold') === 'open'), { what: 'the rail unfolded' });
    }
    await openPanel(app);
    await clickCss(app, '[data-tts-next]');
    await app.waitFor(async () => (await reading(app)).hl && (await reading(app)).item === 'playing', { what: `reading before ${name}` });
    await cause();
    await app.waitFor(
      () => app.exec(() => window.speechSynthesis.speaking === null && !CSS.highlights.has('tts') && !document.querySelector('[data-tts-btn][data-tts-state]')),
      { what: `reading stopped by ${name}` },
    );
    await after?.();
  }
});

test('the language filter and voice, speed and auto-scroll are stored and kept after a restart', T, async (t) => {
  const voices = [...ENGLISH, { name: 'Microsoft Ayumi', lang: 'ja-JP' }, { name: 'Pattara', lang: 'th-TH' }];
  const first = await start(t, { 'doc.md': '# Title\n\nOne. Two.\n' });
  await showDoc(first, 'doc.md');
  await scriptSpeech(first, voices);
  await openPanel(first);
  const choices = (app) =>
    app.exec(() => ({
      lang: document.querySelector('[data-tts-lang]').value,
      voices: [...document.querySelectorAll('[data-tts-voice] option')].map((o) => o.textContent),
      rate: document.querySelector('[data-tts-rate]').value,
      autoScroll: document.querySelector('[data-tts-autoscroll]').getAttribute('aria-checked'),
    }));
  // An English interface offers the English voices.
  assert.deepEqual(await choices(first), { lang: 'en', voices: ['awb', 'kal'], rate: '1', autoScroll: 'true' });

  const pick = async (css, value) => clickCss(first, `${css} option[value="${value}"]`);
  await pick('[data-tts-lang]', '*');
  await first.waitFor(async () => (await choices(first)).lang === '*', { what: 'all languages' });
  assert.deepEqual((await choices(first)).voices, ['awb (English)', 'kal (English)', 'Ayumi (Japanese)', 'Pattara (Thai)']);
  await pick('[data-tts-lang]', 'ja');
  await first.waitFor(async () => (await choices(first)).voices.join() === 'Ayumi', { what: 'the Japanese voices' });
  // Speed: one step by the keyboard.
  await (await first.driver.findElement(By.css('[data-tts-rate]'))).sendKeys(Key.ARROW_RIGHT);
  await clickCss(first, '[data-tts-autoscroll]');
  await clickCss(first, '[data-tts-play]');
  await first.waitFor(async () => (await spoken(first)).length === 1, { what: 'speaking' });
  assert.deepEqual(await spoken(first), [{ text: 'Title', lang: 'ja-JP', voice: 'Microsoft Ayumi', rate: 1.05, hl: 'Title' }]);

  const settingsFile = path.join(first.configDir, 'settings.json');
  const stored = await first.waitFor(() => {
    const tts = JSON.parse(fs.readFileSync(settingsFile, 'utf8')).tts;
    return tts?.lang === 'ja' && tts.rate === 1.05 && tts.autoScroll === false && tts;
  }, { what: 'the tts preferences stored' });
  assert.deepEqual(stored, { rate: 1.05, pitch: 1, volume: 0.8, lang: 'ja', voice: '', autoScroll: false });
  await first.close();

  const second = await start(t, { 'doc.md': '# Title\n' }, { tts: stored });
  await showDoc(second, 'doc.md');
  await scriptSpeech(second, voices);
  await openPanel(second);
  assert.deepEqual(await choices(second), { lang: 'ja', voices: ['Ayumi'], rate: '1.05', autoScroll: 'false' });
  // A stored language that no longer has a voice falls back to the interface language's voices.
  await second.exec(() => {
    window.speechSynthesis.getVoices = () => [{ name: 'kal', lang: 'en-US', localService: true }];
    window.speechSynthesis.dispatchEvent(new Event('voiceschanged'));
  });
  await second.waitFor(async () => (await choices(second)).voices.join() === 'kal', { what: 'the voices after a change' });
  assert.equal((await choices(second)).lang, 'en');
});

test('a long document is read on across the groups of blocks it mounts', T, async (t) => {
  const sections = Array.from({ length: 3000 }, (_, i) => `## Section ${i}\n\nSentence ${i}.\n`).join('\n');
  const app = await start(t, { 'long.md': sections });
  // Whole: its top, shown first, is windowed alike.
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc:not([inert]) [data-run-gap]')), { what: 'the lazy document' });
  await scriptSpeech(app);
  await openPanel(app);
  // The caret in the last sentence that is mounted, then reading from there.
  const lastMounted = await app.exec(() => {
    const ps = [...document.querySelectorAll('article.doc p')].filter((p) => /^Sentence \d+\.$/.test(p.textContent));
    const p = ps.at(-1);
    window.getSelection().collapse(p.firstChild, 3);
    return Number(/\d+/.exec(p.textContent)[0]);
  });
  assert.ok(lastMounted < 2999, `a group after section ${lastMounted} is not mounted`);
  await clickCss(app, '[data-tts-from="sel"]');
  for (const next of [`Sentence ${lastMounted}.`, `Section ${lastMounted + 1}`, `Sentence ${lastMounted + 1}.`, `Section ${lastMounted + 2}`]) {
    await app.waitFor(async () => (await spoken(app)).at(-1)?.text === next, { what: `"${next}" spoken` });
    const u = (await spoken(app)).at(-1);
    assert.equal(u.hl?.trim(), next);
    await app.exec(() => window.speechSynthesis.end());
  }
  // The sentence being read is in view.
  const inView = () =>
    app.exec(() => {
      const r = [...CSS.highlights.get('tts')][0].getBoundingClientRect();
      const a = document.querySelector('.doc-scroll').getBoundingClientRect();
      return r.top >= a.top && r.bottom <= a.bottom;
    });
  assert.ok(await inView());

  // "From visible text" far down starts where the reader is, not at a mounted group's start. Reading pauses first,
  // or its next sentence would scroll the view back.
  await clickCss(app, '[data-tts-play]');
  await waitState(app, 'paused');
  await app.exec(() => {
    const sc = document.querySelector('.doc-scroll');
    sc.scrollTop = sc.scrollHeight * 0.6;
  });
  // The groups near the new place mount on the next frames.
  const topText = await app.waitFor(
    () =>
      app.exec(() => {
        const box = document.querySelector('.doc-scroll').getBoundingClientRect();
        const first = [...document.querySelectorAll('article.doc h2, article.doc p')].find((el) => el.getBoundingClientRect().bottom > box.top + 1);
        return first && first.getBoundingClientRect().top < box.bottom ? first.textContent : null;
      }),
    { what: 'the blocks at the new place mounted' },
  );
  await clickCss(app, '[data-tts-from="view"]');
  await app.waitFor(async () => (await spoken(app)).at(-1)?.text === topText.trim(), { what: `"${topText}" spoken` });
  assert.ok(Number(/\d+/.exec(topText)[0]) > 1000, topText);
  assert.ok(await inView());
});

test("smoke: the webview's own synthesis reads, or offers no voices with the controls disabled", T, async (t) => {
  const app = await start(t, { 'doc.md': '# Hello\n\nA short sentence. Another one.\n' });
  await showDoc(app, 'doc.md');
  await clickCss(app, '[data-tts-btn]');
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-tts-panel]')), { what: 'the panel' });
  // Voices may arrive a moment later.
  await app.exec(() => new Promise((r) => setTimeout(r, 1500)));
  const look = await app.exec(() => ({
    voices: [...document.querySelectorAll('[data-tts-voice] option')].map((o) => o.textContent),
    play: document.querySelector('[data-tts-play]').disabled,
  }));
  t.diagnostic(`voices under Xvfb: ${JSON.stringify(look.voices)}`);
  if (look.voices.join() === 'No voices') {
    const disabled = await app.exec(() => ['prev', 'play', 'next'].map((k) => document.querySelector(`[data-tts-${k}]`).disabled));
    assert.deepEqual(disabled, [true, true, true]);
    return;
  }
  const states = await app.watch(() => {
    const log = (window.__ttsStates ??= []);
    const s = document.querySelector('[data-tts-btn]')?.getAttribute('data-tts-state') ?? 'stopped';
    if (log.at(-1) !== s) log.push(s);
    return log.length > 1 && s === 'stopped' ? log : null;
  });
  await clickCss(app, '[data-tts-play]');
  await app.waitFor(async () => (await reading(app)).item === 'playing', { what: 'reading started' });
  const ended = await app.waitFor(states, { what: 'reading ran through', timeout: 20_000 }).catch(() => null);
  t.diagnostic(ended ? 'utterances end without a sound device' : 'utterances did not end within 20 s');
});
