// Tables end to end: the dialect rendered in the real window (merged headers, colours, formats, clamped long
// texts), then a column filtered and sorted through its popup, the view reset, a row highlighted and a column
// widened by dragging its grip.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launch, answeredProfile } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const RICH = fs.readFileSync(path.join(here, 'fixtures/rich-table.md'), 'utf8');
const T = { timeout: 240_000 };

/** The first table's rows as text cells; hidden rows are left out. */
const shownRows = (app) =>
  app.exec(() =>
    [...document.querySelector('article.doc table').querySelectorAll('tr')]
      .filter((tr) => getComputedStyle(tr).display !== 'none')
      .map((tr) => [...tr.children].map((c) => c.innerText.trim())),
  );

/** A screenshot once the page has painted its latest state (the wipe-in of a new document takes a moment). */
async function snap(app, name, { pointerAway = true } = {}) {
  if (pointerAway) await app.driver.actions().move({ x: 1, y: 1 }).perform();
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await new Promise((r) => setTimeout(r, 700));
  return app.screenshot(name);
}

async function find(app, selector) {
  return app.waitFor(() => app.driver.findElements({ css: selector }).then((l) => l[0]), { what: selector });
}

/** Hovers a header cell (its filter button shows on hover) and presses the button. */
async function openFilter(app, col) {
  const th = await find(app, `article.doc table th[data-filter][data-col="${col}"]`);
  await app.driver.actions().move({ origin: th }).perform();
  const button = await th.findElement({ css: '[data-tfilter]' });
  await app.waitFor(() => button.isDisplayed(), { what: 'the filter button shown on hover' });
  await button.click();
  return find(app, '[data-tfilter-pop]');
}

test('a rich table renders with merged headers, colours, formats and clamped notes', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile({ lang: 'en' }), files: { 'report.md': RICH } });
  await app.window('index.html');
  await find(app, 'article.doc table[data-tbl="1"]');
  const info = await app.exec(() => {
    const [table, notes] = document.querySelectorAll('article.doc table');
    const clamp = notes.querySelector('td [data-clamp]');
    return {
      head: [...table.tHead.rows].map((r) => [...r.cells].map((c) => `${c.innerText.trim()}:${c.rowSpan}x${c.colSpan}`)),
      north: table.tBodies[0].rows[0].cells[0].rowSpan,
      units: table.tBodies[0].rows[0].cells[1].innerText,
      revenue: table.tBodies[0].rows[0].cells[2].innerText,
      share: table.tBodies[0].rows[0].cells[3].innerText,
      date: table.tBodies[0].rows[0].cells[4].innerText,
      status: getComputedStyle(table.tBodies[0].rows[0].cells[5]).backgroundColor,
      clamped: clamp.scrollHeight > clamp.clientHeight + 2,
      lines: Math.round(clamp.clientHeight / parseFloat(getComputedStyle(clamp).lineHeight)),
      text: document.querySelector('article.doc').innerText,
    };
  });
  await snap(app, 'rich');
  assert.deepEqual(info.head, [
    ['Region:2x1', 'Sales:1x2', 'Share:2x1', 'Updated:2x1', 'Status:2x1'],
    ['Units:1x1', 'Revenue:1x1'],
  ]);
  assert.equal(info.north, 2);
  assert.deepEqual([info.units, info.revenue, info.share, info.date], ['12,500', '$48,200.50', '12.5%', '2026/09/01']);
  assert.notEqual(info.status, 'rgba(0, 0, 0, 0)');
  assert.equal(info.clamped, true);
  assert.equal(info.lines, 4);
  assert.doesNotMatch(info.text, /lorvex|format=|green/);
});

test('filter and sort a column through its popup, then reset the view', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile({ lang: 'en' }), files: { 'report.md': RICH } });
  await app.window('index.html');
  await find(app, 'article.doc table[data-tbl="0"]');
  const before = await shownRows(app);
  assert.equal(before.length, 7);

  // The Status column: distinct values in order, all shown.
  let pop = await openFilter(app, 5);
  const values = await app.exec(() =>
    [...document.querySelectorAll('[data-tfilter-val]')].map((b) => [b.getAttribute('data-tfilter-val'), b.checked]),
  );
  assert.deepEqual(values, [['late', true], ['ok', true], ['slow', true]]);

  // Hide "ok": three rows go, the header shows the filter and the table its reset button.
  await (await pop.findElement({ css: '[data-tfilter-val="ok"]' })).click();
  await app.waitFor(async () => (await shownRows(app)).length === 4, { what: 'the ok rows hidden' });
  assert.deepEqual((await shownRows(app)).slice(2).map((r) => r.at(-1)), ['slow', 'late']);
  assert.equal(await app.exec(() => document.querySelectorAll('article.doc th[data-filtered]').length), 1);
  assert.equal(await app.exec(() => !!document.querySelector('article.doc table caption [data-treset]')), true);
  const all = await app.exec(() => {
    const box = document.querySelector('[data-tfilter-all]');
    return [box.checked, box.indeterminate];
  });
  assert.deepEqual(all, [false, true]);

  // Sort descending in the same popup: the popup stays, the order turns.
  pop = await find(app, '[data-tfilter-pop]');
  await (await pop.findElement({ css: '[data-tsort="desc"]' })).click();
  await app.waitFor(async () => (await shownRows(app)).slice(2).map((r) => r.at(-1)).join() === 'slow,late', {
    what: 'sorted descending',
  });
  await app.waitFor(
    () => app.exec(() => document.querySelector('[data-tsort="desc"]')?.getAttribute('aria-pressed') === 'true'),
    { what: 'descending pressed' },
  );
  await snap(app, 'filtered', { pointerAway: false });

  // Escape closes the popup.
  await app.driver.actions().sendKeys('\uE00C').perform();
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-tfilter-pop]')), { what: 'the popup closed' });

  // Sort the Units column ascending: numbers by value, the empty cell last.
  await (await (await openFilter(app, 1)).findElement({ css: '[data-tsort="asc"]' })).click();
  await app.waitFor(async () => (await shownRows(app)).length === 4 && (await shownRows(app))[2][0] === 'North', {
    what: 'sorted by units',
  });
  const units = await app.exec(() =>
    [...document.querySelector('article.doc table').tBodies[0].rows].map((r) => [
      r.hasAttribute('data-hidden'),
      r.querySelector('[data-col="1"]').innerText.trim(),
    ]),
  );
  assert.deepEqual(units, [
    [true, '950'],
    [false, '8,300'],
    [true, '12,500'],
    [true, '20,100'],
    [false, ''],
  ]);
  await app.driver.actions().sendKeys('\uE00C').perform();

  // Reset: every row back in source order, no reset button.
  await (await find(app, 'article.doc [data-treset]')).click();
  await app.waitFor(async () => JSON.stringify(await shownRows(app)) === JSON.stringify(before), { what: 'the view reset' });
  assert.equal(await app.exec(() => !!document.querySelector('article.doc caption, article.doc [data-filtered], article.doc [data-sort]')), false);

  // A click in a body row highlights it; a click outside every table clears the highlight.
  const cell = await find(app, 'article.doc table tbody tr:nth-child(3) td');
  await cell.click();
  await app.waitFor(() => app.exec(() => document.querySelector('article.doc tr[data-row-sel]')?.rowIndex === 4), {
    what: 'the third body row highlighted',
  });
  await (await find(app, 'article.doc h1')).click();
  await app.waitFor(() => app.exec(() => !document.querySelector('article.doc [data-row-sel]')), { what: 'highlight cleared' });
});

test('dragging a header grip widens its column, never below 36 px', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile({ lang: 'en' }), files: { 'report.md': RICH } });
  await app.window('index.html');
  await find(app, 'article.doc table[data-tbl="0"]');
  const grip = () =>
    app.exec(() => {
      const g = document.querySelector('article.doc table th[data-col="5"] [data-tgrip]').getBoundingClientRect();
      const cell = document.querySelector('article.doc table td[data-col="5"]');
      return { x: Math.round(g.left + g.width / 2), y: Math.round(g.top + g.height / 2), w: cell.getBoundingClientRect().width };
    });
  const start = await grip();
  const win = await app.windowRect();
  // Page coordinates to screen coordinates: the page fills the frameless window.
  const at = (x, y) => [win.x + x, win.y + y];
  await app.pointerDrag([at(start.x, start.y), at(start.x + 60, start.y), at(start.x + 80, start.y)]);
  await app.waitFor(async () => Math.abs((await grip()).w - (start.w + 80)) <= 2, { what: 'the column 80 px wider' });
  const widened = await grip();
  await app.pointerDrag([at(widened.x, widened.y), at(widened.x - 400, widened.y)]);
  await app.waitFor(async () => Math.round((await grip()).w) === 36, { what: 'the column at 36 px' });
});

test('number formats follow the interface language: French and Spanish symbols', T, async (t) => {
  for (const [lang, units, revenue, share] of [
    ['fr', '12\u202F500', '$48\u202F200,50', '12,5%'],
    ['es', '12.500', '$48.200,50', '12,5%'],
  ]) {
    const app = await launch(t, { prepare: answeredProfile({ lang: lang }), files: { 'report.md': RICH } });
    await app.window('index.html');
    await find(app, 'article.doc table[data-tbl="0"]');
    const cells = await app.exec(() =>
      [...document.querySelector('article.doc table').tBodies[0].rows[0].cells].slice(1, 4).map((c) => c.textContent.trim()),
    );
    // Group symbols are the platform's: French uses a narrow or plain no-break space.
    assert.deepEqual(cells.map((c) => c.replace(/[\u00A0\u202F]/g, '\u202F')), [units, revenue, share], lang);
    await app.close();
  }
});
