// Live documents end to end with real files: another program rewriting, renaming, replacing (editor-style save)
// and deleting an open file; saving to the original place and under a new name, compared byte for byte; closing
// the window and starting again with the session and its geometry; files that cannot be shown; a 20 MB document.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { launch, answeredProfile } from './harness.mjs';
import { unlock } from './documents.mjs';

const T = { timeout: 240_000 };

const tabNames = (app) =>
  app.exec(() => [...document.querySelectorAll('[data-tab]')].map((el) => el.getAttribute('aria-label').split('/').pop()));
const shownText = (app) => app.exec(() => document.querySelector('article.doc')?.innerText ?? '');
const noticeTexts = (app) => app.exec(() => document.body.innerText);

/** Writes a file as another program would, with a modification time that surely differs from the last one. */
function writeOutside(file, text, bump = 5) {
  fs.writeFileSync(file, text);
  const t = new Date(Date.now() + bump * 1000);
  fs.utimesSync(file, t, t);
}

const ctrlS = (app) => app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();

/** Clicks a button of the missing-file dialog by its text, once the dialog shows. */
async function missingDialogChoose(app, label) {
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-missing-file]')), { what: 'the missing-file dialog' });
  await app.exec((text) => {
    const button = [...document.querySelectorAll('[data-missing-file] button')].find((b) => b.textContent === text);
    button.click();
  }, label);
}

test('another program rewrites, renames, replaces and deletes an open file: the tab follows', T, async (t) => {
  const app = await launch(t, {
    prepare: answeredProfile(),
    files: { 'a.md': '# Notes\n\nFirst paragraph.\n\nSecond paragraph.\n' },
  });
  await app.window('index.html');
  const a = path.join(app.dirs.docs, 'a.md');
  await app.waitFor(async () => (await shownText(app)).includes('Second paragraph'), { what: 'a.md shown' });

  // Rewritten outside while clean: reloaded without a question, the changed block flashes.
  writeOutside(a, '# Notes\n\nFirst paragraph.\n\nSecond paragraph, rewritten elsewhere.\n');
  const flashed = await app.waitFor(
    async () => {
      const marked = await app.exec(() => [...document.querySelectorAll('article.doc .ext-flash')].map((el) => el.textContent));
      return marked.length > 0 ? marked : null;
    },
    { what: 'the change flash', timeout: 10_000 },
  );
  assert.deepEqual(flashed, ['Second paragraph, rewritten elsewhere.']);
  assert.ok((await shownText(app)).includes('rewritten elsewhere'));

  // Renamed in its folder: same tab, new name, same text.
  const b = path.join(app.dirs.docs, 'b.md');
  fs.renameSync(a, b);
  await app.waitFor(async () => JSON.stringify(await tabNames(app)) === '["b.md"]', { what: 'the tab renamed to b.md' });
  assert.ok((await shownText(app)).includes('rewritten elsewhere'));

  // An editor's save: the original becomes a backup, the file is written anew. The tab stays on b.md and reloads.
  fs.renameSync(b, `${b}~`);
  writeOutside(b, '# Notes\n\nSaved by another editor.\n', 10);
  await app.waitFor(async () => (await shownText(app)).includes('Saved by another editor'), { what: 'the new text' });
  await new Promise((r) => setTimeout(r, 1500));
  assert.deepEqual(await tabNames(app), ['b.md']);

  // Deleted: marked missing after 5 s; saving asks where, and writes the text again at its place, byte for byte.
  fs.unlinkSync(b);
  await app.waitFor(async () => (await noticeTexts(app)).includes('“b.md” was not found'), { what: 'the missing notice', timeout: 15_000 });
  await ctrlS(app);
  await missingDialogChoose(app, 'Save to the original location');
  await app.waitFor(() => fs.existsSync(b), { what: 'b.md written again' });
  assert.equal(fs.readFileSync(b, 'utf8'), '# Notes\n\nSaved by another editor.\n');
  await app.waitFor(async () => !(await noticeTexts(app)).includes('was not found'), { what: 'the notice gone' });
  assert.deepEqual(await app.dialogLog(), []);
});

test('an outside rewrite of a word marks that word, and a changed line of a paragraph gets a band on that line', T, async (t) => {
  const before =
    '# Flash\n\nThe quick brown fox jumps over the lazy dog.\n\n' +
    'First line of a paragraph\\\nsecond line changes here\\\nthird line stays.\n\nUnchanged closing paragraph.\n';
  const app = await launch(t, { prepare: answeredProfile(), files: { 'f.md': before } });
  await app.window('index.html');
  const f = path.join(app.dirs.docs, 'f.md');
  await app.waitFor(async () => (await shownText(app)).includes('closing paragraph'), { what: 'f.md shown' });
  // Zoomed, so that the bands' geometry must be in document pixels whatever units the engine's rectangles use.
  await app.waitFor(
    () =>
      app.exec(() => {
        document.querySelector('[aria-label="Zoom in"]').click();
        return Number(document.querySelector('article.doc').style.zoom) >= 1.3;
      }),
    { what: 'the document zoomed' },
  );

  writeOutside(f, before.replace('brown', 'red').replace('changes', 'was rewritten'));
  const marks = await app.waitFor(
    () =>
      app.exec(() => {
        const doc = document.querySelector('article.doc');
        const emph = [...doc.querySelectorAll('.ext-flash .ext-emph')];
        if (emph.length < 2) return null;
        // Rectangle pixels per document pixel.
        const scale = doc.getBoundingClientRect().width / doc.offsetWidth;
        const v = (el, name) => parseFloat(el.style.getPropertyValue(name));
        return {
          flashed: [...doc.querySelectorAll('.ext-flash')].map((el) => ({
            text: el.textContent,
            partial: el.getAttribute('data-diff-partial'),
            dl: v(el, '--dl'),
            dt: v(el, '--dt'),
            db: v(el, '--db'),
            height: el.offsetHeight,
            // The emphasis inside, from the block's top, in document pixels.
            words: [...el.querySelectorAll('.ext-emph')].map((w) => ({
              text: w.textContent,
              top: (w.getBoundingClientRect().top - el.getBoundingClientRect().top) / scale,
              bottom: (w.getBoundingClientRect().bottom - el.getBoundingClientRect().top) / scale,
            })),
          })),
        };
      }),
    { what: 'the emphasised words', timeout: 10_000 },
  );
  // The driver's screenshot shows the last painted frame.
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))));
  await app.screenshot('flash-word');
  const [sentence, para] = marks.flashed;
  assert.deepEqual(
    marks.flashed.map((m) => [m.text, m.words.map((w) => w.text)]),
    [
      ['The quick red fox jumps over the lazy dog.', ['red']],
      ['First line of a paragraph\nsecond line was rewritten here\nthird line stays.', ['was rewritten']],
    ],
  );
  // A whole block's band starts at the text column (the paragraph's own left edge) and reaches out a little.
  assert.equal(sentence.partial, null);
  assert.ok(Math.abs(sentence.dl) < 0.5 && sentence.dt < 0 && sentence.db < 0, JSON.stringify(sentence));
  // The paragraph's band covers its second line only: clipped above and below by about one line each.
  assert.equal(para.partial, '1');
  const line = para.height / 3;
  assert.ok(Math.abs(para.dt - line) < 4 && Math.abs(para.db - line) < 4, JSON.stringify(para));
  const [word] = para.words;
  assert.ok(word.top >= para.dt - 1 && word.bottom <= para.height - para.db + 1, 'the word lies in the band');

  // A press on a flashed block ends the flash and gives the text back whole.
  // The driver refuses elements inside a zoomed document, so the press goes to the block's viewport point.
  const point = await app.exec(() => {
    const doc = document.querySelector('article.doc');
    const toViewport = Number(doc.style.zoom) / (doc.getBoundingClientRect().width / doc.offsetWidth);
    const r = doc.querySelector('.ext-flash').getBoundingClientRect();
    return { x: Math.round((r.left + 20) * toViewport), y: Math.round((r.top + r.height / 2) * toViewport) };
  });
  await app.driver.actions().move({ origin: 'viewport', ...point }).press().release().perform();
  await app.waitFor(() => app.exec(() => !document.querySelector('.ext-flash, .ext-emph, [data-diff-partial]')), {
    what: 'the flash ended by the press (well before its own end)',
    timeout: 2000,
  });
  assert.ok((await shownText(app)).includes('second line was rewritten here'));
});

test('save as from the missing-file dialog: a non-Markdown name is refused, a Markdown name takes the tab', T, async (t) => {
  const text = '# Tëxt ✓\r\n\r\nLine one.\r\nLine two — with “quotes”.\r\n';
  const app = await launch(t, { prepare: answeredProfile(), files: { 'c.md': text } });
  await app.window('index.html');
  const c = path.join(app.dirs.docs, 'c.md');
  await app.waitFor(async () => (await shownText(app)).includes('Line two'), { what: 'c.md shown' });
  fs.unlinkSync(c);

  const txt = path.join(app.dirs.docs, 'c.txt');
  await app.pushDialog({ paths: [txt] });
  await app.pushDialog({ confirmed: true });
  await ctrlS(app);
  await missingDialogChoose(app, 'Save as…');
  await app.waitFor(async () => (await app.dialogLog()).length === 2, { what: 'the refusal message' });
  const [chooser, refusal] = await app.dialogLog();
  assert.equal(chooser.kind, 'save');
  assert.equal(chooser.defaultPath, c);
  assert.equal(refusal.kind, 'message');
  assert.equal(refusal.text, 'Could not save the file: This type of file is not supported');
  assert.equal(fs.existsSync(txt), false);
  assert.deepEqual(await tabNames(app), ['c.md']);

  const saved = path.join(app.dirs.docs, 'saved.md');
  await app.pushDialog({ paths: [saved] });
  await ctrlS(app);
  await missingDialogChoose(app, 'Save as…');
  await app.waitFor(() => fs.existsSync(saved), { what: 'saved.md written' });
  assert.deepEqual(fs.readFileSync(saved), Buffer.from(text, 'utf8'));
  await app.waitFor(async () => JSON.stringify(await tabNames(app)) === '["saved.md"]', { what: 'the tab on saved.md' });
  assert.equal(fs.existsSync(c), false);
});

test('closing writes the session; a restart restores the tabs and the window geometry', T, async (t) => {
  const first = await launch(t, {
    prepare: answeredProfile(),
    files: { 'x.md': '# X document\n', 'y.md': '# Y document\n' },
  });
  await first.window('index.html');
  await first.waitFor(async () => (await tabNames(first)).length === 2, { what: 'both tabs' });
  await first.setSize(900, 640);
  await first.shell('window.set_position', { x: 120, y: 90 });
  // The window manager applies both in its own time; until then the host reports the old frame.
  const { inner, outer } = await first.waitFor(async () => {
    const now = { inner: (await first.shell('window.inner_rect', {})).value, outer: (await first.shell('window.outer_rect', {})).value };
    const placed = [now.inner.width, now.inner.height, now.outer.x, now.outer.y].join() === '900,640,120,90';
    return placed && now.outer.width === now.inner.width && now.outer.height === now.inner.height && now;
  }, { what: 'the window at 120,90 in 900 x 640' });
  const sessionFile = path.join(first.dirs.config, 'LorvexMD', 'session.json');
  await first.shell('window.close', {}).catch(() => undefined);
  await first.waitFor(() => fs.existsSync(sessionFile), { what: 'session.json written on close' });
  const session = JSON.parse(fs.readFileSync(sessionFile, 'utf8'));
  const x = path.join(first.dirs.docs, 'x.md');
  const y = path.join(first.dirs.docs, 'y.md');
  assert.deepEqual(session.views, [{ tabs: [{ path: x }, { path: y }], active: y, frac: 1 }]);
  assert.deepEqual(session.window, { x: outer.x, y: outer.y, w: inner.width, h: inner.height, maximized: false });
  // The first sandbox stays until the test ends: the session names its documents.

  const second = await launch(t, {
    prepare: async (dirs) => {
      await answeredProfile()(dirs);
      fs.writeFileSync(path.join(dirs.config, 'LorvexMD', 'session.json'), JSON.stringify(session, null, 2));
    },
  });
  await second.window('index.html');
  await second.waitFor(async () => (await tabNames(second)).length === 2, { what: 'the restored tabs' });
  assert.deepEqual(await tabNames(second), ['x.md', 'y.md']);
  assert.ok((await shownText(second)).includes('Y document'));
  const restored = await second.waitFor(async () => {
    const r = (await second.shell('window.inner_rect', {})).value;
    return r.width === inner.width && r.height === inner.height ? r : null;
  }, { what: 'the restored size' });
  assert.equal(restored.width, 900);
  const place = (await second.shell('window.outer_rect', {})).value;
  assert.deepEqual([place.x, place.y], [outer.x, outer.y]);
});

test('a file that is not UTF-8 and a binary file named .md each get a clear message', T, async (t) => {
  const binary = Buffer.alloc(4096);
  for (let i = 0; i < binary.length; i++) binary[i] = (i * 37) % 256;
  const app = await launch(t, {
    prepare: answeredProfile(),
    files: { 'latin1.md': Buffer.from('# Caf\xe9 cr\xe8me\n', 'latin1'), 'blob.md': binary },
  });
  await app.window('index.html');
  await app.waitFor(async () => (await tabNames(app)).length === 2, { what: 'both tabs' });
  for (const name of ['latin1.md', 'blob.md']) {
    await app.exec((label) => [...document.querySelectorAll('[data-tab]')].find((el) => el.getAttribute('aria-label').endsWith(`/${label}`)).click(), name);
    const shown = await app.waitFor(async () => {
      const text = await shownText(app);
      return text.startsWith('Could not load the file') ? text : null;
    }, { what: `the load failure of ${name}` });
    assert.match(shown, /^Could not load the file: .+/);
  }

});

// A measurement rather than a check: the engine renders a 20 MB document for many minutes on a busy machine, more
// than the suite's time allows. Run it with E2E_BIG=1; it prints the figure.
test('a 20 MB document opens', { timeout: 3_600_000, skip: process.env.E2E_BIG === '1' ? false : 'set E2E_BIG=1 to measure' }, async (t) => {
  const app = await launch(t, { prepare: answeredProfile() });
  await app.window('index.html');
  const section = (i) => `## Section ${i}\n\nParagraph ${i} with **bold** text and \`code\`.\n\n- one of ${i}\n- two of ${i}\n\n`;
  // E2E_BIG_MB measures another size.
  const wanted = Number(process.env.E2E_BIG_MB || 20) * 1_000_000;
  const parts = ['# Twenty megabytes\n\n'];
  let size = parts[0].length;
  for (let i = 0; size < wanted; i++) {
    const s = section(i);
    parts.push(s);
    size += s.length;
  }
  parts.push('## The end\n');
  const big = path.join(app.dirs.docs, 'big.md');
  fs.writeFileSync(big, parts.join(''));
  await app.pushDialog({ paths: [big] });
  await app.driver.manage().setTimeouts({ script: 3_500_000 });
  // A heartbeat in the page: the longest it went without running a timer is how long the window could not answer.
  await app.exec(() => {
    window.heartbeat = () => {
      let gap = 0;
      let tick = performance.now();
      const beat = setInterval(() => {
        const now = performance.now();
        gap = Math.max(gap, now - tick);
        tick = now;
      }, 50);
      return () => (clearInterval(beat), gap);
    };
  });
  const { first, end, gap, elements } = await app.execAsync(async () => {
    const start = performance.now();
    const stop = window.heartbeat();
    const until = (done) =>
      new Promise((resolve) => {
        const check = () => (done() ? resolve() : setTimeout(check, 100));
        check();
      });
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'o', code: 'KeyO', ctrlKey: true, bubbles: true }));
    await until(() => document.querySelector('article.doc h2'));
    const first = performance.now() - start;
    // Then to the end of the document, as a reader pressing Ctrl+End would.
    const scroller = document.querySelector('.doc-scroll');
    const headings = () => [...document.querySelectorAll('article.doc h2')];
    await until(() => {
      scroller.scrollTop = scroller.scrollHeight;
      return headings().at(-1)?.textContent.includes('The end');
    });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const end = performance.now() - start;
    return { first, end, gap: stop(), elements: document.querySelectorAll('article.doc *').length };
  });
  console.log(
    `${(size / 1e6).toFixed(1)} MB document (${size} characters): open to first content ${Math.round(first)} ms, ` +
      `to its end shown ${Math.round(end)} ms; longest time without answering ${Math.round(gap)} ms; ${elements} elements mounted`,
  );
  assert.ok(end > 0);
  // The window still answers.
  assert.deepEqual((await tabNames(app)).at(-1), 'big.md');

  // The table of contents: a row per heading.
  if (process.env.E2E_BIG_TOC === '1') {
    const toc = await app.execAsync(async () => {
      const stop = window.heartbeat();
      const start = performance.now();
      document.querySelector('[data-toc-btn]').click();
      await new Promise((resolve) => {
        const check = () => (document.querySelector('[data-toc-panel] .toc-row') ? resolve() : setTimeout(check, 50));
        check();
      });
      await new Promise((r) => setTimeout(r, 3000));
      // The panel draws the rows near its view; its height tells how many there are.
      const rows = Math.round(document.querySelector('[data-toc-panel] .toc-row').parentElement.scrollHeight / 30);
      return { ms: performance.now() - start, gap: stop(), rows };
    });
    console.log(`contents panel: ${toc.rows} rows after ${Math.round(toc.ms)} ms; longest time without answering ${Math.round(toc.gap)} ms`);
  }

  // An edit at the end: the whole document renders again.
  await unlock(app);
  await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[starts-with(normalize-space(.),'Paragraph') and contains(., 'bold')][last()]")).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
  await app.driver.actions().sendKeys(Key.END, ' Edited.').perform();
  const edit = await app.execAsync(async () => {
    const start = performance.now();
    const stop = window.heartbeat();
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', ctrlKey: true, bubbles: true }));
    await new Promise((resolve) => {
      // A long document renders anew in the background: until then its view is marked busy.
      const check = () =>
        document.querySelector('.editing') === null && !document.querySelector('[data-busy]') && document.querySelector('article.doc')?.textContent.includes('Edited.')
          ? resolve()
          : setTimeout(check, 50);
      check();
    });
    return { ms: performance.now() - start, gap: stop() };
  });
  console.log(`an edit committed and rendered after ${Math.round(edit.ms)} ms; longest time without answering ${Math.round(edit.gap)} ms`);
  assert.equal(await app.exec(() => document.querySelectorAll('article.doc p').length > 0), true);
});

test('a tab with unsaved edits: an outside change asks, Ctrl+S writes the edit exactly, closing asks', T, async (t) => {
  const source = '# Draft\r\n\r\nA paragraph — “quoted”.\r\n\r\nTail.\r\n';
  const app = await launch(t, { prepare: answeredProfile(), files: { 'd.md': source } });
  await app.window('index.html');
  const d = path.join(app.dirs.docs, 'd.md');
  await app.waitFor(async () => (await shownText(app)).includes('Tail.'), { what: 'd.md shown' });
  const lock = await app.driver.findElement(By.css('[data-lock-btn]'));
  if ((await lock.getAttribute('data-lock-state')) === 'locked') await lock.click();
  const isDirty = () => app.exec(() => !!document.querySelector('[data-tab][aria-selected="true"] [data-tab-dirty]'));
  const editParagraph = async (text) => {
    await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[starts-with(normalize-space(.),'A paragraph')]")).click();
    await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
    await app.driver.actions().sendKeys(Key.END, text).perform();
  };
  const commit = () => app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  await editParagraph(' Mine.');
  await commit();
  await app.waitFor(isDirty, { what: 'the tab dirty' });

  // Changed outside while dirty: the question; "Do not reload" keeps the window's text.
  await app.pushDialog({ confirmed: false });
  writeOutside(d, '# Draft\r\n\r\nTheirs.\r\n');
  const question = await app.waitFor(async () => (await app.dialogLog())[0], { what: 'the reload question' });
  assert.equal(question.text, '“d.md” was modified outside the app. Discard the unsaved changes and reload it?');
  assert.deepEqual(question.buttons, ['Reload', 'Do not reload']);
  await new Promise((r) => setTimeout(r, 1500));
  assert.ok((await shownText(app)).includes('Mine.'));
  assert.equal((await app.dialogLog()).length, 1);

  // Ctrl+S writes the window's text over the outside change without a second question, byte for byte.
  await ctrlS(app);
  const expected = '# Draft\r\n\r\nA paragraph — “quoted”. Mine.\r\n\r\nTail.\r\n';
  await app.waitFor(() => fs.readFileSync(d, 'utf8') === expected, { what: 'the saved file' });
  assert.deepEqual(fs.readFileSync(d), Buffer.from(expected, 'utf8'));
  await app.waitFor(async () => !(await isDirty()), { what: 'the tab clean' });
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal((await app.dialogLog()).length, 1);

  // Closing the dirty tab: "No" keeps it.
  await editParagraph(' Again.');
  await commit();
  await app.waitFor(isDirty, { what: 'dirty again' });
  await app.pushDialog({ confirmed: false });
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('w').keyUp(Key.CONTROL).perform();
  await app.waitFor(async () => (await app.dialogLog()).length === 2, { what: 'the close question' });
  assert.equal((await app.dialogLog())[1].text, '“d.md” has unsaved changes.\nClose without saving?');
  assert.deepEqual(await tabNames(app), ['d.md']);

  // Closing the window with an edit still open: asked; "No" keeps the window, "Yes" closes without writing.
  await editParagraph(' Open edit.');
  await app.pushDialog({ confirmed: false });
  await app.shell('window.close', {});
  await app.waitFor(async () => (await app.dialogLog()).length === 3, { what: 'the quit question' });
  assert.equal((await app.dialogLog())[2].text, 'Unsaved changes: 1\nQuit without saving?');
  assert.deepEqual(await tabNames(app), ['d.md']);
  await app.pushDialog({ confirmed: true });
  await app.shell('window.close', {}).catch(() => undefined);
  const sessionFile = path.join(app.dirs.config, 'LorvexMD', 'session.json');
  await app.waitFor(() => fs.existsSync(sessionFile), { what: 'the session written on close' });
  assert.deepEqual(fs.readFileSync(d), Buffer.from(expected, 'utf8'));
});
