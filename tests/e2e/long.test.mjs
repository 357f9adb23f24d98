// A long document in the real app: only the part near the viewport is mounted, scrolling and the table of contents
// reach every heading, and an edit far down writes exactly that change. Opening one reads no layout while it is
// mounted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { launchReadyToOpen, launchWith, unlock } from './documents.mjs';

const T = { timeout: 180_000 };
const COUNT = 3_000;
// Over half a megabyte: an edit renders the document anew in the background.
const filler = 'Lorem ipsum dolor sit amet. '.repeat(5).trim();
const source = `# Top\n\n${Array.from({ length: COUNT }, (_, i) => `## Heading ${i}\n\nParagraph ${i} of the long document. ${filler}\n`).join('\n')}`;

test('a long document mounts only what is near the viewport; scrolling, the contents and an edit reach its end', T, async (t) => {
  assert.ok(source.length > 500_000);
  const app = await launchWith(t, { 'long.md': source });
  const file = path.join(app.dirs.docs, 'long.md');
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc h2')), { what: 'the document shown' });
  const mounted = () => app.exec(() => [...document.querySelectorAll('article.doc h2')].map((h) => Number(/\d+/.exec(h.textContent)[0])));
  const first = await mounted();
  assert.equal(first[0], 0);
  assert.ok(first.length < 300, `only the top is mounted (${first.length} headings)`);
  await app.screenshot('long-top');

  // The end, as Ctrl+End would scroll there.
  await app.waitFor(
    async () => {
      await app.exec(() => {
        const area = document.querySelector('.doc-scroll');
        area.scrollTop = area.scrollHeight;
      });
      return (await mounted()).includes(COUNT - 1);
    },
    { what: 'the last heading mounted' },
  );
  assert.ok(!(await mounted()).includes(0));
  await app.screenshot('long-end');

  // The table of contents lists every heading; a row far up jumps to its heading.
  await app.exec(() => (document.querySelector('.doc-scroll').scrollTop = 0));
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-toc-btn]')), { what: 'the contents button' });
  await app.exec(() => document.querySelector('[data-toc-btn]').click());
  // The panel draws the rows near its view: its list is as tall as a row (30 px) per heading.
  const rows = () => app.exec(() => Math.round((document.querySelector('[data-toc-panel] .toc-row')?.parentElement.offsetHeight ?? 0) / 30));
  await app.waitFor(async () => (await rows()) === COUNT + 1, { what: 'a row per heading' });
  assert.ok((await app.exec(() => document.querySelectorAll('[data-toc-panel] .toc-row').length)) < 200);
  // Scrolled down the panel to the row, and a click on it.
  await app.exec(() => (document.querySelector('[data-rail-panel="toc"]').scrollTop = 2_490 * 30));
  await app.waitFor(
    () =>
      app.exec(() => {
        const row = [...document.querySelectorAll('[data-toc-panel] .toc-row')].find((r) => r.textContent === 'Heading 2500');
        row?.click();
        return !!row;
      }),
    { what: 'the row drawn' },
  );
  // The parts mounted around the heading are measured after the jump, which keeps the heading in place: a busy
  // machine takes a while to settle, so the place is awaited, and checked again once the panel has followed.
  const offset = () =>
    app.exec(() => {
      const h = [...document.querySelectorAll('article.doc h2')].find((el) => el.textContent === 'Heading 2500');
      const area = document.querySelector('.doc-scroll');
      return h ? Math.round(h.getBoundingClientRect().top - area.getBoundingClientRect().top) : null;
    });
  let landed = null;
  await app.waitFor(async () => (landed = await offset()) !== null && Math.abs(landed - 52) <= 4, { what: 'the heading reached' })
    .catch((e) => assert.fail(`${e.message}: lands below the top (${landed} px)`));
  // The current row is the last heading at or above a quarter of the view: a few short sections lie there.
  await app.waitFor(
    async () => /^Heading 250[0-4]$/.test(await app.exec(() => document.querySelector('[data-toc-panel] .toc-row[data-on]')?.textContent)),
    { what: 'the current row follows' },
  );
  landed = await offset();
  assert.ok(Math.abs(landed - 52) <= 4, `stays below the top (${landed} px)`);
  await app.screenshot('long-toc-jump');

  // An edit there, saved: the file changes by exactly the typed text.
  await unlock(app);
  await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[starts-with(normalize-space(.),'Paragraph 2500 ')]")).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
  // Ctrl+End: the end of the block, not of the visual line the click landed on (the paragraph wraps).
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(' Edited.').perform();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-tab][aria-selected="true"] [data-tab-dirty]')), { what: 'the tab dirty' });
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-busy]') && document.querySelector('article.doc').textContent.includes('Edited.')), {
    what: 'the document rendered anew',
  });
  // The edited block stays where it was on screen.
  const after = await app.exec(() => {
    const p = [...document.querySelectorAll('article.doc p')].find((el) => el.textContent.includes('Edited.'));
    return p && Math.round(p.getBoundingClientRect().top - document.querySelector('.doc-scroll').getBoundingClientRect().top);
  });
  assert.ok(after > 0 && after < 400, `the edited paragraph stays in view (${after} px)`);
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  const expected = source.replace(`Paragraph 2500 of the long document. ${filler}`, `Paragraph 2500 of the long document. ${filler} Edited.`);
  await app.waitFor(() => fs.readFileSync(file, 'utf8') === expected, { what: 'the edit saved exactly' });
});

test('opening a document reads no layout while it is mounted, and its first frames show it laid out', T, async (t) => {
  // Sections under the windowing limit, each with a table whose long-text column the layout widens.
  const note = 'a long note that wraps in its column unless the table is widened into the free space beside it '.repeat(2);
  const text = `${Array.from({ length: 150 }, (_, i) => `## Part ${i}\n\nText ${i}.\n\n| n | note |\n|---|---|\n| ${i} | ${note} |\n`).join('\n')}\nThe end\n`;
  const { app } = await launchReadyToOpen(t, 'tables.md', text);
  const seen = await app.execAsync(async () => {
    // Every read that makes the page lay itself out, from the click until the document is in the page; reads in a
    // frame or a resize observer's report come where the page is laid out anyway.
    const reads = [];
    let building = true;
    let laidOut = 0;
    const undo = [];
    const wrap = (proto, name) => {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      const key = d.get ? 'get' : 'value';
      const orig = d[key];
      Object.defineProperty(proto, name, {
        ...d,
        [key]: function (...a) {
          if (building && !laidOut && !updating) reads.push(`${name} on ${this.tagName ?? this}.${String(this.className ?? '').slice(0, 30)}`);
          return orig.apply(this, a);
        },
      });
      undo.push(() => Object.defineProperty(proto, name, d));
    };
    const inLaidOut = (fn) =>
      function (...a) {
        laidOut++;
        try {
          return fn.apply(this, a);
        } finally {
          laidOut--;
        }
      };
    const { requestAnimationFrame: frame, ResizeObserver: Observer } = window;
    // A long document shows its top first, so frames run while it is built: size observers made before this
    // script report inside them. Everything from a frame's start to the next task is the frame's.
    let updating = false;
    const ticks = new MessageChannel();
    ticks.port1.onmessage = () => (updating = false);
    const everyFrame = () => {
      updating = true;
      ticks.port2.postMessage(0);
      if (building) frame(everyFrame);
    };
    frame(everyFrame);
    window.requestAnimationFrame = (fn) => frame(inLaidOut(fn));
    window.ResizeObserver = class extends Observer {
      constructor(fn) {
        super(inLaidOut(fn));
      }
    };
    undo.push(() => Object.assign(window, { requestAnimationFrame: frame, ResizeObserver: Observer }));
    for (const name of ['getBoundingClientRect', 'getClientRects', 'scrollWidth', 'scrollHeight', 'clientWidth', 'clientHeight']) wrap(Element.prototype, name);
    for (const name of ['offsetWidth', 'offsetHeight', 'offsetTop', 'offsetLeft']) wrap(HTMLElement.prototype, name);
    await new Promise((resolve) => {
      const mo = new MutationObserver(() => {
        if (!document.querySelector('article.doc')?.textContent.includes('The end')) return;
        building = false;
        mo.disconnect();
        resolve();
      });
      mo.observe(document.body, { childList: true, subtree: true });
      document.querySelector('[data-open-file]').click();
    });
    for (const u of undo) u();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const widened = document.querySelectorAll('article.doc td[data-relax]').length;
    return { reads: reads.slice(0, 10), widened, rail: !!document.querySelector('[data-rail] svg path') };
  });
  assert.deepEqual(seen.reads, []);
  // Laid out by the second frame: the long-text columns widened, the rail drawn to its size.
  assert.equal(seen.widened, 150);
  assert.ok(seen.rail);
});

test('a few hundred large sections mount near the viewport only; the end, the contents and an edit reach them', T, async (t) => {
  // Few blocks and little text, but tens of thousands of elements: each section holds a list of sixty items.
  const PARTS = 300;
  const parts = Array.from({ length: PARTS }, (_, i) => `## Part ${i}\n\nIntro ${i}.\n\n${Array.from({ length: 60 }, (_, k) => `- item ${k} of part ${i}`).join('\n')}\n`);
  const text = parts.join('\n');
  const app = await launchWith(t, { 'parts.md': text });
  const file = path.join(app.dirs.docs, 'parts.md');
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc h2')), { what: 'the document shown' });
  const mounted = () => app.exec(() => [...document.querySelectorAll('article.doc h2')].map((h) => Number(/\d+/.exec(h.textContent)[0])));
  const first = await mounted();
  assert.equal(first[0], 0);
  assert.ok(first.length < PARTS / 4, `only the top is mounted (${first.length} sections)`);

  await app.waitFor(
    async () => {
      await app.exec(() => {
        const area = document.querySelector('.doc-scroll');
        area.scrollTop = area.scrollHeight;
      });
      return (await mounted()).includes(PARTS - 1);
    },
    { what: 'the last section mounted' },
  );
  assert.ok(!(await mounted()).includes(0));

  // A row of the contents jumps to its section's heading.
  await app.exec(() => (document.querySelector('.doc-scroll').scrollTop = 0));
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-toc-btn]')), { what: 'the contents button' });
  await app.exec(() => document.querySelector('[data-toc-btn]').click());
  await app.exec(() => (document.querySelector('[data-rail-panel="toc"]').scrollTop = 195 * 30));
  await app.waitFor(
    () =>
      app.exec(() => {
        const row = [...document.querySelectorAll('[data-toc-panel] .toc-row')].find((r) => r.textContent === 'Part 200');
        row?.click();
        return !!row;
      }),
    { what: 'the row drawn' },
  );
  let landed = null;
  const offset = () =>
    app.exec(() => {
      const h = [...document.querySelectorAll('article.doc h2')].find((el) => el.textContent === 'Part 200');
      const area = document.querySelector('.doc-scroll');
      return h ? Math.round(h.getBoundingClientRect().top - area.getBoundingClientRect().top) : null;
    });
  await app.waitFor(async () => (landed = await offset()) !== null && Math.abs(landed - 52) <= 4, { what: 'the heading reached' })
    .catch((e) => assert.fail(`${e.message}: lands at ${landed} px`));

  // An edit there, saved: the file changes by exactly the typed text.
  await unlock(app);
  await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[normalize-space(.)='Intro 200.']")).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys(' Edited.').perform();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-tab][aria-selected="true"] [data-tab-dirty]')), { what: 'the tab dirty' });
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  await app.waitFor(() => fs.readFileSync(file, 'utf8') === text.replace('Intro 200.', 'Intro 200. Edited.'), { what: 'the edit saved exactly' });
  await app.screenshot('parts-edited');
});
