// The change history end to end: the rail's history panel, versions shown read-only with their marks, the steps
// through their change places, the version keys, copying from a shown version, and the ways the view ends.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { launchWith, showDoc, unlock } from './documents.mjs';

const T = { timeout: 300_000 };

/** Writes a file as another program would, with a modification time that surely differs from the last one. */
let bump = 5;
function writeOutside(file, text) {
  fs.writeFileSync(file, text);
  const t = new Date(Date.now() + (bump += 5) * 1000);
  fs.utimesSync(file, t, t);
}

/** Waits until the page has painted its latest state (the driver's screenshot shows the last painted frame). */
const painted = (app) =>
  app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))));

const shownText = (app) => app.exec(() => document.querySelector('article.doc')?.innerText ?? '');
const chord = (app, modifier, key) => app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
const press = (app, ...keys) => app.driver.actions().sendKeys(...keys).perform();

/** The marks on the shown document, in document order. */
const marksOf = (app) =>
  app.exec(() => {
    const doc = document.querySelector('article.doc');
    const text = (el) => el.textContent.replace(/\s+/g, ' ').trim();
    return {
      add: [...doc.querySelectorAll('.diff-add')].map(text),
      emph: [...doc.querySelectorAll('.diff-emph')].map(text),
      del: [...doc.querySelectorAll('.diff-del')].map((el) => {
        const value = el.getAttribute('value');
        const cells = el.tagName === 'TR' ? [...el.children].map((c) => c.textContent).join('|') : text(el);
        return `${el.tagName.toLowerCase()}${value ? `#${value}` : ''}:${cells}`;
      }),
      emphDel: [...doc.querySelectorAll('.diff-emph-del')].map(text),
    };
  });

const openHistory = async (app) => {
  if (await app.exec(() => !!document.querySelector('[data-ver-panel]'))) return;
  await app.waitFor(async () => (await (await app.driver.findElement(By.css('[data-ver-btn]'))).click(), true), { what: 'the history item' });
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-ver-panel]')), { what: 'the history panel' });
};
const rows = (app) =>
  app.exec(() => [...document.querySelectorAll('.vh-row')].map((r) => [...r.children].slice(0, 4).map((c) => c.textContent).join(' ')));
const statusBar = (app) => app.exec(() => document.querySelector('[data-status-bar]')?.textContent ?? null);
/** Clicks a row of the panel and waits until its version is shown. */
async function showRow(app, i) {
  await app.exec((n) => document.querySelector(`.vh-row[data-ver-row="${n}"]`).click(), i);
  await app.waitFor(async () => (await statusBar(app))?.startsWith(`#${i} `), { what: `version ${i} shown` });
}

const TIME = /^\d\d:\d\d:\d\d$/;

// Pairs of texts: the first opened, the second written by another program (an "ext" version), and the marks the
// shown version carries.
const PAIRS = [
  {
    name: 'para.md',
    old: '# Notes\n\nFirst paragraph.\n\nThe quick red fox jumps.\n',
    next: '# Notes\n\nFirst paragraph.\n\nThe quick brown fox jumps.\n',
    marks: { add: ['The quick brown fox jumps.'], emph: ['brown'], del: ['p:The quick red fox jumps.'], emphDel: ['red'] },
  },
  {
    name: 'list.md',
    old: '# Steps\n\n1. mix\n2. stir\n3. bake\n4. serve\n',
    next: '# Steps\n\n1. mix\n4. serve\n',
    marks: { add: [], emph: [], del: ['li#2:stir', 'li#3:bake'], emphDel: [] },
  },
  {
    name: 'table.md',
    old: '| name | size |\n|---|---:|\n| ant | 1 |\n| bee | 2 |\n| cat | 30 |\n',
    next: '| name | size |\n|---|---:|\n| ant | 1 |\n| cat | 30 |\n',
    marks: { add: [], emph: [], del: ['tr:bee|2'], emphDel: [] },
  },
  {
    name: 'code.md',
    old: 'Code:\n\n```js\nconst a = 1;\nconst b = 2;\nconst c = 3;\n```\n',
    next: 'Code:\n\n```js\nconst a = 1;\nconst c = 3;\n```\n',
    marks: { add: [], emph: [], del: ['span:const b = 2;'], emphDel: [] },
  },
  {
    name: 'unsafe.md',
    old: 'Kept.\n\n<script>window.ran = 1</script>\n\n<img src="x" onerror="window.ran = 2">\n\nAlso kept.\n',
    next: 'Kept.\n\nAlso kept.\n',
    marks: null,
  },
  {
    name: 'crlf.md',
    old: 'Line one\r\n\r\nSurrogates \ud83d\ude00 and a lone \ud800 here.\r\n\r\nEnd.\r\n',
    next: 'Line one\r\n\r\nSurrogates \ud83d\ude00 and a lone \ud800 there.\r\n\r\nEnd.\r\n',
    marks: { add: ['Surrogates 😀 and a lone \ufffd there.'], emph: ['t'], del: ['p:Surrogates 😀 and a lone \ufffd here.'], emphDel: [] },
  },
];

test('texts changed by another program: each version shows its marks; removed HTML is never run', T, async (t) => {
  const app = await launchWith(t, Object.fromEntries(PAIRS.map((p) => [p.name, p.old])));
  for (const p of PAIRS) writeOutside(path.join(app.dirs.docs, p.name), p.next);
  for (const p of PAIRS) {
    await showDoc(app, p.name);
    await openHistory(app);
    await app.waitFor(async () => (await rows(app)).length === 1, { what: `the reload of ${p.name} listed` });
    const [row] = await rows(app);
    assert.match(row, /^#1 \d\d:\d\d:\d\d External update 1$/, p.name);
    await showRow(app, 1);
    assert.match((await statusBar(app)).slice(3, 11), TIME);
    assert.ok((await statusBar(app)).endsWith(' (External update)'));
    if (p.marks) assert.deepEqual(await marksOf(app), p.marks, p.name);
  }
  // The removed script and handler came back only as the whitelist shows them.
  assert.equal(await app.exec(() => document.querySelectorAll('article.doc script, article.doc [onerror]').length), 0);
  assert.equal(await app.exec(() => window.ran ?? null), null);
  assert.ok((await marksOf(app)).del.length > 0);
});

/** A document with a changed paragraph, removed list items, a removed table row and a removed code line. */
const SHOT_OLD = [
  '# Release notes',
  '',
  'This release brings faster opening of large files and a calmer window.',
  '',
  '1. Open',
  '2. Read',
  '3. Compare',
  '4. Close',
  '',
  '| key | action |',
  '|---|---|',
  '| F1 | help |',
  '| F2 | rename |',
  '| F5 | reload |',
  '',
  '```sh',
  'make',
  'make test',
  'make install',
  '```',
  '',
  'The end.',
  '',
].join('\n');
const SHOT_NEW = SHOT_OLD.replace('calmer window', 'quieter window')
  .replace('2. Read\n3. Compare\n', '')
  .replace('| F2 | rename |\n', '')
  .replace('make test\n', '');

test('screenshots of a shown version in the light and dark theme, with the panel open', T, async (t) => {
  const app = await launchWith(t, { 'notes.md': SHOT_OLD });
  await app.setSize(1100, 800);
  writeOutside(path.join(app.dirs.docs, 'notes.md'), SHOT_NEW);
  await app.waitFor(async () => (await shownText(app)).includes('quieter'), { what: 'the reload' });
  await openHistory(app);
  await showRow(app, 1);
  assert.deepEqual(await marksOf(app), {
    add: ['This release brings faster opening of large files and a quieter window.'],
    emph: ['quiet'],
    del: ['p:This release brings faster opening of large files and a calmer window.', 'li#2:Read', 'li#3:Compare', 'tr:F2|rename', 'span:make test'],
    emphDel: ['calm'],
  });
  // Bands never cover text: a removed block and the changed one meet without overlapping their text boxes.
  const overlap = await app.exec(() => {
    const boxes = [...document.querySelectorAll('article.doc .diff-add, article.doc .diff-del')].map((el) => el.getBoundingClientRect());
    return boxes.some((a, i) => boxes.some((b, j) => i !== j && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5 && a.left < b.right && b.left < a.right && !(a.top <= b.top && a.bottom >= b.bottom) && !(b.top <= a.top && b.bottom >= a.bottom)));
  });
  assert.equal(overlap, false);
  for (const theme of ['light', 'dark']) {
    const file = path.join(app.dirs.config, 'LorvexMD', 'settings.json');
    fs.writeFileSync(file, JSON.stringify({ ...JSON.parse(fs.readFileSync(file, 'utf8')), theme }, null, 2));
    await app.shell('event.emit', { event: 'config-changed', payload: 'settings.json' });
    await app.waitFor(() => app.exec((th) => document.documentElement.getAttribute('data-theme') === th, theme), { what: theme });
    await painted(app);
    await app.screenshot(theme);
  }
});

test('saves are listed, the opened text is not; a line-end change is not listed; a shown version is read-only and copies its own text; undo and reload end it', T, async (t) => {
  const app = await launchWith(t, { 'a.md': 'Alpha paragraph.\n\nBeta paragraph.\n' });
  const file = path.join(app.dirs.docs, 'a.md');
  await showDoc(app, 'a.md');
  await unlock(app);
  for (const word of [' one', ' two']) {
    await app.exec(() => document.querySelector('article.doc p').click());
    await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc .editing')), { what: 'an edit session' });
    await press(app, Key.END, word);
    await chord(app, Key.CONTROL, 's');
    await app.waitFor(() => fs.readFileSync(file, 'utf8').includes(word), { what: `the save with "${word.trim()}"` });
  }
  await openHistory(app);
  await app.waitFor(async () => (await rows(app)).length === 2, { what: 'two saves listed' });
  const listed = await rows(app);
  assert.deepEqual(listed.map((r) => r.replace(/\d\d:\d\d:\d\d/, 'T')), ['#2 T Saved in app 1', '#1 T Saved in app 1']);

  // With nothing shown ArrowRight does nothing; ArrowDown shows the newest version, ArrowUp goes back to newer.
  const top = await app.exec(() => document.querySelector('.doc-scroll').scrollTop);
  await press(app, Key.ARROW_RIGHT);
  assert.equal(await statusBar(app), null);
  assert.equal(await app.exec(() => !!document.querySelector('[data-ver-jump]')), false);
  assert.equal(await app.exec(() => document.querySelector('.doc-scroll').scrollTop), top);
  await press(app, Key.ARROW_DOWN);
  await app.waitFor(async () => (await statusBar(app))?.startsWith('#2 '), { what: 'the newest version by key' });
  await press(app, Key.ARROW_DOWN);
  await app.waitFor(async () => (await statusBar(app))?.startsWith('#1 '), { what: 'the older version by key' });
  // #0 has no changes: ArrowDown does nothing more.
  await press(app, Key.ARROW_DOWN);
  await new Promise((r) => setTimeout(r, 500));
  assert.ok((await statusBar(app)).startsWith('#1 '));

  assert.deepEqual((await marksOf(app)).emph, ['one']);

  // Read-only: a click opens no session, a double click flashes the history item, no add-block button.
  const flash = await app.watch(() => !!document.querySelector('[data-his-flash]'));
  const para = await app.driver.findElement(By.css('article.doc p:not(.diff-del)'));
  await app.driver.actions().doubleClick(para).perform();
  await app.waitFor(() => flash(), { what: 'the history item flashing' });
  assert.equal(await app.exec(() => !!document.querySelector('article.doc .editing')), false);
  assert.equal(await app.exec(() => document.querySelector('.doc-scroll')?.hasAttribute('data-locked')), false);

  // Ctrl+C copies the shown version's Markdown; Delete over a selection changes nothing.
  await app.exec(() => {
    window.__copied = null;
    window.addEventListener('copy', (e) => (window.__copied = e.clipboardData.getData('text/plain')));
    const doc = document.querySelector('article.doc');
    const range = document.createRange();
    range.selectNodeContents(doc);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
  await chord(app, Key.CONTROL, 'c');
  await app.waitFor(() => app.exec(() => window.__copied), { what: 'the copy' });
  assert.equal(await app.exec(() => window.__copied), 'Alpha paragraph. one\n\nBeta paragraph.');
  await press(app, Key.DELETE);
  await new Promise((r) => setTimeout(r, 500));
  assert.ok((await statusBar(app))?.startsWith('#1 '));

  // Undo changes the text: the document comes back.
  await app.exec(() => getSelection().removeAllRanges());
  await chord(app, Key.CONTROL, 'z');
  await app.waitFor(async () => (await statusBar(app)) === null, { what: 'the view ended by undo' });
  assert.equal(await app.exec(() => document.querySelectorAll('article.doc .diff-add, article.doc .diff-del').length), 0);

  // Saved again (#3, the undone text). A text that differs only in its line ends is recorded without changes and
  // not listed: after it, a real change is #5 and no #4 shows.
  await chord(app, Key.CONTROL, 's');
  await app.waitFor(() => !fs.readFileSync(file, 'utf8').includes('two'), { what: 'the save after the undo' });
  // The save ends by taking the file's time (with its version listed, in the same step): a write from outside before
  // that would be taken for the save's own.
  await app.waitFor(async () => (await rows(app))[0]?.startsWith('#3 '), { what: 'the save after the undo listed' });
  // The reload renders the document anew (a new article element): wait for it rather than for a fixed time, or the
  // next write can come before the poll saw this one.
  await app.exec(() => document.querySelector('article.doc').setAttribute('data-before-reload', ''));
  writeOutside(file, fs.readFileSync(file, 'utf8').replace(/\n/g, '\r\n'));
  await app.waitFor(() => app.exec(() => !document.querySelector('article.doc[data-before-reload]')), { what: 'the line-end change reloaded' });
  writeOutside(file, 'Alpha paragraph. one\r\n\r\nBeta paragraph, changed.\r\n');
  await app.waitFor(async () => (await rows(app)).length === 4, { what: 'the change after the line ends listed' });
  assert.deepEqual((await rows(app)).map((r) => r.split(' ')[0]), ['#5', '#3', '#2', '#1']);

  // A reload ends a shown version too.
  await showRow(app, 5);
  writeOutside(file, 'Gamma.\n');
  await app.waitFor(async () => (await statusBar(app)) === null, { what: 'the view ended by the reload' });
  assert.ok((await shownText(app)).includes('Gamma'));
});

test('51 versions keep 50, the new oldest is no longer listed', T, async (t) => {
  const app = await launchWith(t, { 'v.md': 'Version 0.\n' });
  const file = path.join(app.dirs.docs, 'v.md');
  for (let i = 1; i <= 51; i++) {
    writeOutside(file, `Version ${i}.\n`);
    await app.waitFor(async () => (await shownText(app)).includes(`Version ${i}.`), { what: `version ${i}` });
  }
  await openHistory(app);
  const listed = await rows(app);
  // 52 texts recorded, the 50 newest kept: numbers 0 to 49, of which 0 has no predecessor any more.
  assert.equal(listed.length, 49);
  assert.match(listed[0], /^#49 /);
  assert.match(listed.at(-1), /^#1 /);
  await showRow(app, 49);
  assert.deepEqual((await marksOf(app)).add, ['Version 51.']);
});

/** Paragraphs enough to scroll, with changes far apart. */
const para = (i, word = 'plain') => `Paragraph ${i} is ${word} text that fills a line or two of the window so that it scrolls.`;
const STEPS_OLD = Array.from({ length: 60 }, (_, i) => para(i)).join('\n\n') + '\n';
const STEPS_NEW = Array.from({ length: 60 }, (_, i) => para(i, [10, 25, 40].includes(i) ? 'changed' : 'plain')).join('\n\n') + '\n';

test('change places: two quick steps move two places, the marker follows, closing keeps the place', T, async (t) => {
  const app = await launchWith(t, { 's.md': STEPS_OLD });
  writeOutside(path.join(app.dirs.docs, 's.md'), STEPS_NEW);
  await app.waitFor(async () => (await shownText(app)).includes('Paragraph 10 is changed'), { what: 'the reload' });
  await openHistory(app);
  await showRow(app, 1);
  // Two steps within 600 ms: the second goes on from the first even though the scroll has not arrived.
  await press(app, Key.ARROW_RIGHT, Key.ARROW_RIGHT);
  const placed = await app.waitFor(
    () =>
      app.exec(() => {
        const area = document.querySelector('.doc-scroll');
        const marker = area.querySelector(':scope > [data-ver-jump]');
        const bands = [...area.querySelectorAll('.diff-add')].map((el) => el.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop);
        const at = marker && Number.parseFloat(marker.style.top);
        return marker && Math.abs(area.scrollTop - (at - 52)) < 1 ? { at, height: Number.parseFloat(marker.style.height), bands } : null;
      }),
    { what: 'the scroll at a change place' },
  );
  // The place of the second change: its old paragraph put back above the new one, one marker beside both.
  assert.ok(placed.at < placed.bands[1] && placed.at + placed.height > placed.bands[1], JSON.stringify(placed));
  // Closing the panel shows the document itself at the same place, without marks or marker.
  const before = await app.exec(() => document.querySelector('.doc-scroll').scrollTop);
  await app.exec(() => document.querySelector('[data-ver-panel] .vh-x').click());
  await app.waitFor(async () => (await statusBar(app)) === null, { what: 'the view ended' });
  const after = await app.exec(() => ({
    top: document.querySelector('.doc-scroll').scrollTop,
    marks: document.querySelectorAll('.diff-add, .diff-del, [data-ver-jump]').length,
  }));
  assert.ok(Math.abs(after.top - before) <= 1, `${before} → ${after.top}`);
  assert.equal(after.marks, 0);
});

const COUNT = 3_000;
const filler = 'Lorem ipsum dolor sit amet. '.repeat(5).trim();
const longText = (changed) =>
  `# Top\n\n${Array.from({ length: COUNT }, (_, i) => `## Heading ${i}\n\nParagraph ${i} of the long document. ${changed.includes(i) ? 'CHANGED ' : ''}${filler}\n`).join('\n')}`;

test('a 3,000-section document: steps reach changes in unmounted parts, the flash marks parts as they mount', T, async (t) => {
  const app = await launchWith(t, { 'long.md': longText([]) });
  await showDoc(app, 'long.md');
  const file = path.join(app.dirs.docs, 'long.md');
  // A reload that changed a section below the mounted parts: scrolling down while it flashes mounts that part marked.
  await app.exec(() => (document.querySelector('article.doc').dataset.before = ''));
  writeOutside(file, longText([100]));
  await app.waitFor(() => app.exec(() => !document.querySelector('article.doc[data-before]')), { what: 'the reload' });
  const flashed = await app.waitFor(
    () =>
      app.exec(() => {
        const p = [...document.querySelectorAll('article.doc p')].find((el) => el.textContent.startsWith('Paragraph 100 '));
        if (p) return p.classList.contains('ext-flash') && p.querySelector('.ext-emph') ? 'flashed' : 'not flashed';
        // Scroll to where the unmounted part begins: the parts there mount.
        const area = document.querySelector('.doc-scroll');
        const gap = [...document.querySelectorAll('article.doc [data-run-gap]')].find((g) => g.getBoundingClientRect().height > 0 && g.getBoundingClientRect().top > area.getBoundingClientRect().top);
        if (gap) area.scrollTop += gap.getBoundingClientRect().top - area.getBoundingClientRect().top;
        return null;
      }),
    { what: 'the changed section mounted', timeout: 7_000, interval: 50 },
  );
  assert.equal(flashed, 'flashed');

  // Two changes in parts far from the top; close enough to stay two places (the line diff makes one hunk of a
  // middle too large to compare).
  writeOutside(file, longText([100, 1500, 1560]));
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc h2')), { what: 'the document' });
  // The flash: scrolling to the change while it plays shows it marked.
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-run-gap]')) , { what: 'the long document' });
  await openHistory(app);
  await app.waitFor(async () => (await rows(app)).length === 2, { what: 'the reloads listed' });
  await app.exec(() => (document.querySelector('.doc-scroll').scrollTop = 0));
  await showRow(app, 2);
  const reached = [];
  for (const n of [1500, 1560]) {
    await press(app, Key.ARROW_RIGHT);
    reached.push(
      await app.waitFor(
        () =>
          app.exec((k) => {
            const area = document.querySelector('.doc-scroll');
            const band = [...document.querySelectorAll('article.doc .diff-add')].find((el) => el.textContent.startsWith(`Paragraph ${k} `));
            if (!band) return null;
            const r = band.getBoundingClientRect();
            const box = area.getBoundingClientRect();
            return r.top >= box.top && r.bottom <= box.bottom ? band.querySelector('.diff-emph')?.textContent ?? '' : null;
          }, n),
        { what: `the change in section ${n} in view` },
      ),
    );
  }
  assert.deepEqual(reached, ['CHANGED ', 'CHANGED ']);
});
