// The main window end to end: first run, the three roads by which a document opens, notice timings, theme and
// language followed live, screenshots, and how long a 1 MB document takes from open to rendered.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { launch, answeredProfile } from './harness.mjs';

const T = { timeout: 240_000 };

const RICH = [
  '---',
  'title: Field notes',
  '---',
  '# Field notes',
  '',
  'A paragraph with **bold**, *emphasis*, `code` and a [link](https://example.com).',
  '',
  '## Lists',
  '',
  '- first item',
  '- second item',
  '  - nested item',
  '- [x] done task',
  '- [ ] open task',
  '',
  '1. one',
  '2. two',
  '',
  '> A quotation that runs long enough to wrap onto a second line in a normal window width, to see the bar.',
  '',
  '## Table',
  '',
  '| Name | Count | Note |',
  '| --- | ---: | :---: |',
  '| alpha | 12 | first |',
  '| beta | 3 | second |',
  '',
  '```js',
  'const answer = 42;',
  'console.log(answer);',
  '```',
  '',
  '---',
  '',
  'Footnote reference[^1].',
  '',
  '[^1]: The footnote.',
  '',
].join('\n');

/** The paths of the tabs of every view, in order. */
const tabsOf = (app) =>
  app.exec(() => [...document.querySelectorAll('[data-view-col]')].map((col) =>
    [...col.querySelectorAll('[data-tab]')].map((el) => el.getAttribute('aria-label'))));

const shownText = (app) => app.exec(() => document.querySelector('article.doc')?.innerText ?? '');

/**
 * A screenshot once the page has painted what it holds. Under Xvfb an entry animation that starts right after the
 * window was shown can wait for the next rendering update; a pointer move gives it one, as a user's would.
 */
async function snap(app, name) {
  await app.driver.actions().move({ x: 1, y: 1 }).perform();
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await new Promise((r) => setTimeout(r, 700));
  return app.screenshot(name);
}

async function click(app, selector) {
  const el = await app.waitFor(() => app.driver.findElements({ css: selector }).then((l) => l[0]), {
    what: selector,
  });
  await el.click();
}

test('a fresh profile answers the privacy question and reaches a usable window', T, async (t) => {
  const app = await launch(t, { files: { 'doc.md': '# Hello\n\nWorld\n' } });
  await app.window('index.html');
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-privacy-ask]')), { what: 'the privacy question' });
  await snap(app, 'privacy');
  const config = path.join(app.dirs.config, 'LorvexMD', 'settings.json');
  // Before the answer the window wrote every key but privacy.
  const before = await app.waitFor(() => fs.existsSync(config) && JSON.parse(fs.readFileSync(config, 'utf8')), {
    what: 'settings.json written',
  });
  assert.equal('privacy' in before, false);
  assert.equal(before.theme, 'dark');

  await click(app, '[data-privacy-usage]');
  await click(app, '[data-privacy-ok]');
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-privacy-ask]')), { what: 'the dialog gone' });
  const after = await app.waitFor(() => {
    const s = JSON.parse(fs.readFileSync(config, 'utf8'));
    return s.privacy && s;
  }, { what: 'privacy stored' });
  assert.deepEqual(after.privacy, { usage: true, autoError: false });

  // The launch file is open and the window is usable: a second file opens from the chooser into a new tab.
  assert.deepEqual(await tabsOf(app), [[app.files[0]]]);
  const second = path.join(app.dirs.docs, 'second.md');
  fs.writeFileSync(second, '# Second\n');
  await click(app, '[data-new-tab]');
  await app.pushDialog({ paths: [second] });
  await click(app, '[data-empty-view] [data-open-file]');
  await app.waitFor(async () => (await shownText(app)).includes('Second'), { what: 'the chosen file shown' });
  assert.deepEqual(await tabsOf(app), [[app.files[0], second]]);
});

test('launch files open in order, the host learns them, and are handed out once', T, async (t) => {
  const app = await launch(t, {
    prepare: answeredProfile(),
    files: { 'a.md': '# Alpha\n', 'b.markdown': '# Beta\n', 'broken.md': Buffer.from([0x23, 0x20, 0xff, 0xfe, 0x0a]) },
  });
  await app.window('index.html');
  const [a, b, broken] = app.files;
  await app.waitFor(async () => (await tabsOf(app))[0]?.length === 3, { what: 'three tabs' });
  assert.deepEqual(await tabsOf(app), [[a, b, broken]]);
  // The last one is shown: a file that is not UTF-8 opens as a tab telling why.
  assert.match(await shownText(app), /^Could not load the file: /);
  for (const p of [a, b, broken]) assert.equal(await app.invoke('file_owner', { path: p }), 'main');
  assert.deepEqual(await app.invoke('take_launch_files'), []);
  // Documents open locked.
  await click(app, `[data-tab][aria-label="${a}"]`);
  await app.waitFor(async () => (await shownText(app)).includes('Alpha'), { what: 'Alpha shown' });
});

test('the open dialog opens the chosen Markdown file; cancel and other names open nothing', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile() });
  await app.window('index.html');
  const doc = path.join(app.dirs.docs, 'picked.md');
  const text = path.join(app.dirs.docs, 'notes.txt');
  fs.writeFileSync(doc, '# Picked\n');
  fs.writeFileSync(text, 'plain');

  await app.pushDialog({ paths: [] });
  await click(app, '[data-open-file]');
  await app.pushDialog({ paths: [text] });
  await click(app, '[data-open-file]');
  await app.pushDialog({ paths: [doc] });
  await click(app, '[data-open-file]');
  await app.waitFor(async () => (await shownText(app)).includes('Picked'), { what: 'the picked file shown' });
  assert.deepEqual(await tabsOf(app), [[doc]]);
  const log = await app.dialogLog();
  assert.equal(log.length, 3);
  for (const d of log) {
    assert.equal(d.kind, 'open');
    assert.equal(d.multiple, false);
  }
});

test('a second start hands its files to the running window, which reuses an open tab', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile(), files: { 'one.md': '# One\n', 'two.md': '# Two\n' } });
  await app.window('index.html');
  const [one, two] = app.files;
  await app.waitFor(async () => (await tabsOf(app))[0]?.length === 2, { what: 'two tabs' });
  fs.writeFileSync(one, '# One changed on disk\n');
  const three = path.join(app.dirs.docs, 'three.md');
  fs.writeFileSync(three, '# Three\n');

  const second = app.spawn([three, one]);
  const done = await second.done;
  assert.equal(done.code, 0, done.stderr);
  await app.waitFor(async () => (await tabsOf(app))[0]?.length === 3 && (await shownText(app)).includes('changed'), {
    what: 'three tabs, the open one read again',
  });
  // The clean tab was refreshed in place and shown; the new file was appended.
  assert.deepEqual(await tabsOf(app), [[one, two, three]]);
});

test('a file open in another main window is shown there; the new window starts empty and opens nothing', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile(), files: { 'held.md': '# Held\n', 'other.md': '# Other\n' } });
  await app.window('index.html');
  const [held, other] = app.files;
  await app.waitFor(async () => (await tabsOf(app))[0]?.length === 2, { what: 'two tabs in main' });
  assert.equal(await app.invoke('open_new_window'), 'main-2');

  await app.windowByLabel('main-2');
  await app.waitFor(async () => (await app.shell('window.is_visible')).value === true, { what: 'main-2 shown' });
  // A second window takes no launch files and asks no privacy question.
  assert.deepEqual(await tabsOf(app), [[]]);
  assert.equal(await app.exec(() => !!document.querySelector('[data-privacy-ask]')), false);
  await app.pushDialog({ paths: [held] });
  await click(app, '[data-open-file]');
  await app.waitFor(async () => (await app.dialogLog()).filter((d) => d.answered).length === 1, { what: 'the chooser used' });

  await app.windowByLabel('main');
  await app.waitFor(
    async () => (await app.exec(() => document.querySelector('[data-tab][aria-selected="true"]')?.getAttribute('aria-label'))) === held,
    { what: 'main showing the held file' },
  );
  assert.equal(await app.invoke('file_owner', { path: held }), 'main');
  assert.equal(await app.invoke('file_owner', { path: other }), 'main');
  await app.windowByLabel('main-2');
  assert.deepEqual(await tabsOf(app), [[]]);
});

test('notices count down their own time, hold under the pointer and leave', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile() });
  await app.window('index.html');
  const file = path.join(app.dirs.docs, 'html.md');
  fs.writeFileSync(file, 'Text <blink>old</blink> here.\n');
  const notice = () =>
    app.exec(() => {
      const n = document.querySelector('[data-ext-notice]');
      return n && { text: n.innerText, leaving: n.hasAttribute('data-leaving'), bar: getComputedStyle(n.querySelector('.notice-bar')).animationDuration };
    });
  // The page notes when the notice comes and when it starts leaving: read from here, both would be late by however
  // long a busy machine takes to answer a poll.
  await app.exec(() => {
    const times = (window.__noticeTimes = {});
    new MutationObserver(() => {
      const n = document.querySelector('[data-ext-notice]');
      if (n && times.shown === undefined) times.shown = performance.now();
      if (n?.hasAttribute('data-leaving') && times.leaving === undefined) times.leaving = performance.now();
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-leaving'] });
  });
  await app.pushDialog({ paths: [file] });
  await click(app, '[data-open-file]');
  const first = await app.waitFor(notice, { what: 'the raw-HTML notice' });
  assert.match(first.text, /HTML tags are shown as text/);
  // Display time: 1000 + 100 × (text + sub) in ms, at least the info base of 6 s.
  const [line1, line2 = ''] = first.text.split('\n');
  const expected = Math.min(10_000, Math.max(6_000, 1_000 + 100 * (line1.length + line2.length)));
  assert.equal(first.bar, `${expected / 1000}s`);
  await snap(app, 'notice');
  // Leaving (a 350 ms fade) or already gone.
  const times = await app.waitFor(() => app.exec(() => window.__noticeTimes.leaving !== undefined && window.__noticeTimes), {
    what: 'the notice leaving',
    timeout: expected + 3_000,
  });
  const leftAfter = times.leaving - times.shown;
  assert.ok(leftAfter >= expected - 1_500, `left after ${leftAfter} ms, expected about ${expected}`);
  await app.waitFor(async () => !(await notice()), { what: 'the notice gone', timeout: 3_000 });

  // Opened again, it shows again; the pointer over it holds its countdown.
  await app.pushDialog({ paths: [file] });
  await click(app, '[data-new-tab]');
  await click(app, '[data-open-file]');
  const card = await app.waitFor(() => app.driver.findElements({ css: '[data-ext-notice]' }).then((l) => l[0]), {
    what: 'the notice again',
  });
  await app.driver.actions().move({ origin: card }).perform();
  await new Promise((r) => setTimeout(r, expected + 1_500));
  assert.equal((await notice())?.leaving, false, 'held under the pointer');
  await app.driver.actions().move({ x: 5, y: 5 }).perform();
  await app.waitFor(async () => !(await notice()), { what: 'the notice gone after release', timeout: expected + 3_000 });
});

test('theme and language follow the settings file and the settings preview live', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile({ theme: 'dark' }), files: { 'rich.md': RICH } });
  await app.window('index.html');
  await app.waitFor(async () => (await shownText(app)).includes('Field notes'), { what: 'the rich document' });
  const look = () =>
    app.exec(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      lang: document.documentElement.lang,
      bg: getComputedStyle(document.querySelector('[data-doc-panel]')).backgroundColor,
    }));
  const dark = await look();
  assert.deepEqual([dark.theme, dark.lang], ['dark', 'en']);
  await snap(app, 'dark');

  // Another window writes settings.json: this window reads it again and applies it.
  await app.window('overlay.html');
  const config = path.join(app.dirs.config, 'LorvexMD', 'settings.json');
  const stored = JSON.parse(fs.readFileSync(config, 'utf8'));
  await app.invoke('config_write', { name: 'settings.json', content: JSON.stringify({ ...stored, theme: 'light', lang: 'fr' }, null, 2) });
  await app.window('index.html');
  const light = await app.waitFor(async () => {
    const l = await look();
    return l.theme === 'light' && l.lang === 'fr' && l;
  }, { what: 'light theme in French' });
  assert.notEqual(light.bg, dark.bg);
  await snap(app, 'light');

  // The settings window's preview applies without storing; restore brings back the stored preferences.
  await app.shell('event.emit', { event: 'settings-preview', payload: { ...stored, theme: 'dark', lang: 'ja' } });
  await app.waitFor(async () => (await look()).lang === 'ja', { what: 'the preview applied' });
  await click(app, '[data-new-tab]');
  const empty = await app.exec(() => document.querySelector('[data-empty-view]').innerText);
  assert.doesNotMatch(empty, /Drop a Markdown file here/);
  await app.shell('event.emit', { event: 'settings-restore' });
  await app.waitFor(async () => {
    const l = await look();
    return l.theme === 'light' && l.lang === 'fr';
  }, { what: 'the stored preferences again' });
  assert.equal(JSON.parse(fs.readFileSync(config, 'utf8')).theme, 'light');
});

// A benchmark, not a timed test: it prints the figures and fails only when a document never shows.
test('open to rendered: 100 kB and 1 MB documents', { timeout: 600_000 }, async (t) => {
  const section = (i) =>
    `## Section ${i}\n\nParagraph ${i} with **bold** and *emphasis* text, a [link](https://example.com/${i}) and \`code\`.\n\n` +
    `- item one of ${i}\n- item two of ${i}\n\n| a | b |\n| - | - |\n| ${i} | ${i * 2} |\n\n`;
  const documentOf = (size) => {
    let text = '# Big document\n\n';
    for (let i = 0; text.length < size; i++) text += section(i);
    return `${text}## The end\n`;
  };
  const app = await launch(t, { prepare: answeredProfile() });
  await app.window('index.html');
  await app.driver.manage().setTimeouts({ script: 540_000 });
  for (const [label, size] of [['100 kB', 100_000], ['1 MB', 1_000_000]]) {
    const text = documentOf(size);
    const file = path.join(app.dirs.docs, `big-${size}.md`);
    fs.writeFileSync(file, text);
    if (await app.exec(() => !!document.querySelector('[data-new-tab]'))) await click(app, '[data-new-tab]');
    await app.pushDialog({ paths: [file] });
    const ms = await app.execAsync(async () => {
      const start = performance.now();
      document.querySelector('[data-open-file]').click();
      // A long document mounts the part near the viewport: to its end, as Ctrl+End would go.
      await new Promise((resolve) => {
        const check = () => {
          const doc = document.querySelector('article.doc');
          const area = document.querySelector('.doc-scroll');
          if (doc && doc.textContent.includes('The end')) resolve();
          else {
            if (doc?.querySelector('h2') && area) area.scrollTop = area.scrollHeight;
            requestAnimationFrame(check);
          }
        };
        check();
      });
      // Two more frames: the browser has laid out and painted the document.
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return performance.now() - start;
    });
    console.log(`${label} document (${text.length} characters): open to rendered ${Math.round(ms)} ms`);
    assert.ok(ms > 0);
  }
});
