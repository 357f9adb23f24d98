// The document rail end to end: the lock a document opens with, the refusal flash, per-document zoom kept across a
// restart, folding with its remembered preference and the peeks, and the table of contents with its jumps.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { launch } from './harness.mjs';

const T = { timeout: 240_000 };

/**
 * A profile whose privacy question is answered, with optional further preferences and document records, and the
 * document `doc.md` in the documents folder.
 */
const profile = (text, { settings = {}, documents = null } = {}) => async (dirs) => {
  const folder = path.join(dirs.config, 'LorvexMD');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(
    path.join(folder, 'settings.json'),
    JSON.stringify({ lang: 'en', privacy: { usage: false, autoError: false }, ...settings }, null, 2),
  );
  if (documents) fs.writeFileSync(path.join(folder, 'documents.json'), JSON.stringify(documents(dirs), null, 2));
  fs.writeFileSync(path.join(dirs.docs, 'doc.md'), text);
};

/** A document long enough to scroll, with headings of three levels. */
const LONG = (() => {
  const para = 'A paragraph of text that fills a few lines of the document so that the page has to scroll. '.repeat(4);
  const out = ['# Field guide', '', para, ''];
  for (const [i, name] of ['Birds', 'Trees', 'Rivers', 'Stones', 'Clouds'].entries()) {
    out.push(`## ${i + 1}. ${name}`, '', para, '', `### ${name} in winter`, '', para, '', para, '');
  }
  // Enough text after the last heading that it too can be scrolled to the top.
  for (let k = 0; k < 8; k++) out.push(para, '');
  return out.join('\n');
})();

const readJson = (file) => {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
};

/**
 * Answers an element once it exists and has stopped moving: rail parts slide for 0.2 s, and frames come slowly on
 * the virtual display, so an element placed by an inline `left` or `right` is at rest when its laid-out edge has
 * reached that value.
 */
async function atRest(app, selector) {
  await app.waitFor(
    () =>
      app.exec((s) => {
        const el = document.querySelector(s);
        if (!el) return false;
        const left = Number.parseFloat(el.style.left);
        if (!Number.isNaN(left)) return Math.abs(el.offsetLeft - left) < 0.5;
        const right = Number.parseFloat(el.style.right);
        const edge = (el.offsetParent?.clientWidth ?? 0) - el.offsetLeft - el.offsetWidth;
        return Number.isNaN(right) || Math.abs(edge - right) < 0.5;
      }, selector),
    { what: `${selector} at rest` },
  );
  return app.driver.findElement({ css: selector });
}

/** Clicks an element once it is at rest. */
async function clickCss(app, selector) {
  await (await atRest(app, selector)).click();
}

/** Opens `doc.md` through the open dialog of the empty view and waits for its rail. */
async function openWithRail(app) {
  await app.window('index.html');
  await app.pushDialog({ paths: [docPath(app)] });
  await clickCss(app, '[data-open-file]');
  // The items come with the document; the handle and the zoom controls once the rail's size is known.
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-rail] [data-lock-btn]') && !!document.querySelector('[data-rail] [data-rail-fold]')), {
    what: 'the document rail',
  });
}

const docPath = (app) => path.join(app.dirs.docs, 'doc.md');

/**
 * Double-clicks the locked document until the lock item flashes (a busy machine may split a double click in two).
 * @returns the number of ripples in the flashing item
 */
async function refuse(app) {
  for (let attempt = 0; attempt < 3; attempt++) {
    // The flash lasts 2.3 s: watched from inside the page.
    const flashing = await app.watch(
      () => document.querySelector('[data-lock-btn][data-lock-flash]')?.querySelectorAll('.rail-rip').length,
    );
    await app.driver.actions().doubleClick(await app.driver.findElement({ css: 'article.doc p' })).perform();
    const ripples = await app.waitFor(flashing, { what: 'the lock flash', timeout: 2_000 }).catch(() => 0);
    if (ripples) return ripples;
  }
  throw new Error('no lock flash after three double clicks');
}

test('a document opens locked; the lock item unlocks and locks it; a refused change flashes the item', T, async (t) => {
  const app = await launch(t, { prepare: profile('# Hello\n\nWorld\n') });
  await openWithRail(app);
  const state = () =>
    app.exec(() => [
      document.querySelector('[data-lock-btn]').getAttribute('data-lock-state'),
      document.querySelector('[data-lock-btn]').getAttribute('aria-label'),
      document.querySelector('.doc-scroll').hasAttribute('data-locked'),
    ]);
  assert.deepEqual(await state(), ['locked', 'Editing locked', true]);

  await clickCss(app, '[data-lock-btn]');
  await app.waitFor(async () => (await state())[0] === 'unlocked', { what: 'unlocked' });
  assert.deepEqual(await state(), ['unlocked', 'Editable', false]);

  await clickCss(app, '[data-lock-btn]');
  await app.waitFor(async () => (await state())[0] === 'locked', { what: 'locked again' });

  // A double click on the locked document is refused: the lock item flashes with two ripples, then calms down.
  assert.equal(await refuse(app), 2);
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-lock-flash]')), {
    what: 'the flash cleared',
    timeout: 6_000,
  });
});

test('zoom steps from the rail and the keys, and is remembered across a restart', T, async (t) => {
  const first = await launch(t, { prepare: profile(LONG) });
  await openWithRail(first);
  const docFile = docPath(first);
  const docsJson = path.join(first.configDir, 'documents.json');
  const zoomState = (app) =>
    app.exec(() => [
      document.querySelector('[data-zoom-btn="pct"]').textContent,
      document.querySelector('article.doc').style.zoom,
    ]);

  await clickCss(first, '[data-zoom-btn="in"]');
  await clickCss(first, '[data-zoom-btn="in"]');
  await first.waitFor(async () => (await zoomState(first))[0] === '104%', { what: '104%' });
  assert.deepEqual(await zoomState(first), ['104%', '1.04']);
  // The window key zooms the same document through the same step.
  await first.driver.actions().keyDown(Key.CONTROL).sendKeys('=').keyUp(Key.CONTROL).perform();
  await first.waitFor(async () => (await zoomState(first))[0] === '106%', { what: 'Ctrl+= to 106%' });
  await first.driver.actions().keyDown(Key.CONTROL).sendKeys('-').keyUp(Key.CONTROL).perform();
  const stored = await first.waitFor(() => readJson(docsJson)?.[docFile]?.zoom === 1.04 && readJson(docsJson), {
    what: 'documents.json with the zoom',
  });
  assert.deepEqual(stored[docFile], { zoom: 1.04 });
  await first.close();

  // A new start over a profile holding that record (keyed by the new sandbox's path) shows the document zoomed.
  const second = await launch(t, {
    prepare: profile(LONG, { documents: (dirs) => ({ [path.join(dirs.docs, 'doc.md')]: stored[docFile] }) }),
  });
  await openWithRail(second);
  await second.waitFor(async () => (await zoomState(second))[0] === '104%', { what: 'the zoom after the restart' });
  assert.deepEqual(await zoomState(second), ['104%', '1.04']);

  // Ctrl+0 goes back to 100 % and takes the zoom, here the whole record, out of the file.
  await second.driver.actions().keyDown(Key.CONTROL).sendKeys('0').keyUp(Key.CONTROL).perform();
  await second.waitFor(async () => (await zoomState(second))[0] === '100%', { what: 'Ctrl+0' });
  const file = path.join(second.configDir, 'documents.json');
  await second.waitFor(() => readJson(file) && !(docPath(second) in readJson(file)), { what: 'the record removed' });
});

test('the rail folds and unfolds, remembers it, and peeks while folded', T, async (t) => {
  const app = await launch(t, { prepare: profile(LONG) });
  await openWithRail(app);
  const settingsJson = path.join(app.configDir, 'settings.json');
  const look = () =>
    app.exec(() => {
      const rail = document.querySelector('[data-rail]');
      const vis = (s) => getComputedStyle(rail.querySelector(s)).visibility;
      return {
        folded: rail.hasAttribute('data-rail-folded'),
        peek: rail.getAttribute('data-rail-peek'),
        handle: rail.querySelector('[data-rail-fold]').getAttribute('data-rail-fold'),
        zoom: vis('[data-zoom-btn="in"]'),
        lock: vis('[data-lock-btn]'),
      };
    });
  assert.deepEqual(await look(), { folded: false, peek: null, handle: 'open', zoom: 'visible', lock: 'visible' });

  await clickCss(app, '[data-rail-fold]');
  await app.waitFor(async () => (await look()).folded, { what: 'folded' });
  // Hidden controls take their 0.2 s fade.
  await app.waitFor(async () => (await look()).lock === 'hidden', { what: 'items hidden' });
  assert.deepEqual(await look(), { folded: true, peek: null, handle: 'folded', zoom: 'hidden', lock: 'hidden' });
  await app.waitFor(() => readJson(settingsJson)?.railFolded === true, { what: 'railFolded stored' });

  // Move the pointer away from the rail, so the peeks run out by their own time.
  await app.driver.actions().move({ origin: await app.driver.findElement({ css: 'article.doc p' }) }).perform();

  // A zoom shows the zoom controls of the folded rail for 1.5 s: watched from inside the page, where no poll can
  // fall on either side of it.
  const shown = (peek, selector) =>
    app.watch(
      (mode, s) => {
        const rail = document.querySelector('[data-rail]');
        const vis = (q) => getComputedStyle(rail.querySelector(q)).visibility;
        return rail.getAttribute('data-rail-peek') === mode && vis(s) === 'visible' && { lock: vis('[data-lock-btn]') };
      },
      peek,
      selector,
    );
  // The controls fade in by a transition, which runs with the page's frames; under Xvfb frames can wait for an
  // input event, so the pointer stirs over the document (away from the rail) while the test waits.
  const para = await app.driver.findElement({ css: 'article.doc p' });
  let stir = 0;
  const stirred = (reader) => async () => {
    await app.driver.actions().move({ origin: para, x: (stir ^= 1) }).perform();
    return reader();
  };
  const zoomPeek = await shown('zoom', '[data-zoom-btn="in"]');
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('=').keyUp(Key.CONTROL).perform();
  assert.deepEqual(await app.waitFor(stirred(zoomPeek), { what: 'zoom controls shown in the zoom peek' }), { lock: 'hidden' });
  await app.waitFor(async () => (await look()).peek === null, { what: 'zoom peek over', timeout: 5_000 });

  // A refused change shows the whole folded rail, until its time runs out.
  const doc = await app.driver.findElement({ css: 'article.doc p' });
  const fullPeek = await shown('all', '[data-lock-btn]');
  await refuse(app);
  await app.waitFor(stirred(fullPeek), { what: 'full peek with its items shown' });
  await app.waitFor(async () => (await look()).peek === null, { what: 'full peek over', timeout: 10_000 });

  // Hovering the peeking rail keeps it past its time; leaving lets it go. The pointer rests on the rail before the
  // refusal (Ctrl+Z in the locked document), so that no step here races the peek's timer; then onto the peek's pad.
  await app.driver.actions().move({ origin: await atRest(app, '[data-rail-fold]') }).perform();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
  await app.waitFor(async () => (await look()).peek === 'all', { what: 'full peek on Ctrl+Z' });
  await app.driver.actions().move({ origin: await app.driver.findElement({ css: '[data-rail-peek-pad]' }) }).perform();
  await new Promise((r) => setTimeout(r, 6_500));
  assert.equal((await look()).peek, 'all');
  await app.driver.actions().move({ origin: doc }).perform();
  await app.waitFor(async () => (await look()).peek === null, { what: 'peek gone after leaving' });

  await clickCss(app, '[data-rail-fold]');
  await app.waitFor(async () => !(await look()).folded, { what: 'unfolded' });
  await app.waitFor(() => readJson(settingsJson)?.railFolded === false, { what: 'railFolded cleared' });
});

test('the table of contents lists headings to its depth, jumps and marks the heading', T, async (t) => {
  const app = await launch(t, { prepare: profile(LONG) });
  await openWithRail(app);
  const settingsJson = path.join(app.configDir, 'settings.json');
  await clickCss(app, '[data-toc-btn]');
  const rows = () => app.exec(() => [...document.querySelectorAll('[data-toc-panel] .toc-row')].map((r) => r.textContent));
  await app.waitFor(async () => (await rows()).length > 0, { what: 'toc rows' });
  // The default depth 2 lists the h1 and the h2 headings.
  assert.deepEqual(await rows(), ['Field guide', '1. Birds', '2. Trees', '3. Rivers', '4. Stones', '5. Clouds']);
  assert.equal(await app.exec(() => document.querySelector('[data-rail]').getAttribute('data-rail-state')), 'detail');
  await app.screenshot('toc-open');

  // Jump to "4. Stones": it lands 52 px below the top of the scroll area and gets its underline.
  const target = await app.driver.findElement({ xpath: "//button[contains(@class,'toc-row') and .='4. Stones']" });
  await target.click();
  // The underline comes when the smooth scroll ends (or after 450 ms); the heading settles 52 px below the top.
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc h2[data-toc-hl]')), {
    what: 'the highlighted heading',
  });
  const landed = await app.waitFor(
    () =>
      app.exec(() => {
        const h = document.querySelector('article.doc h2[data-toc-hl]');
        const area = document.querySelector('.doc-scroll');
        const offset = h && Math.round(h.getBoundingClientRect().top - area.getBoundingClientRect().top);
        return (
          h && Math.abs(offset - 52) <= 2 && { text: h.textContent, width: h.style.getPropertyValue('--toc-hl-w') }
        );
      }),
    { what: 'the heading 52 px below the top' },
  );
  assert.equal(landed.text, '4. Stones');
  assert.match(landed.width, /^\d+(\.\d+)?px$/);
  // The row of the heading now at the top becomes the current one.
  await app.waitFor(
    () => app.exec(() => document.querySelector('[data-toc-panel] .toc-row[data-on]')?.textContent === '4. Stones'),
    { what: 'the current row follows the scroll' },
  );
  await app.screenshot('toc-jump');
  // The underline goes by itself.
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-toc-hl]')), { what: 'underline gone', timeout: 5_000 });

  // Arrow keys step from the active entry; three quick presses go three entries down.
  await app.driver.actions().sendKeys(Key.ARROW_UP).perform();
  await app.driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN).perform();
  await app.waitFor(
    () => app.exec(() => document.querySelector('[data-toc-panel] .toc-row[data-on]')?.textContent === '5. Clouds'),
    { what: 'arrow keys reach 5. Clouds' },
  );

  // The depth track at its right end lists every level and stores depth 6.
  const track = await app.driver.findElement({ css: '[data-toc-panel] [role="slider"]' });
  const { width } = await track.getRect();
  await app.driver.actions().move({ origin: track, x: Math.floor(width / 2) - 1 }).press().release().perform();
  await app.waitFor(async () => (await rows()).length === 11, { what: 'all levels listed' });
  await app.waitFor(() => readJson(settingsJson)?.tocDepth === 6, { what: 'tocDepth stored' });

  // Escape closes the panel.
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-toc-panel]')), { what: 'panel closed' });
});
