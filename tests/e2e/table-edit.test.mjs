// Table editing in the real app: the toolbar under an edited table, the block menu of an empty paragraph, deleting
// a table, the row highlight of a press that ends a session, the column grips of a zoomed document, and a table of
// 2,000 rows that mounts its top first. Every change is checked in the saved file, byte for byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';
import { launchReadyToOpen, launchWith, showDoc, unlock } from './documents.mjs';
import { launch, answeredProfile } from './harness.mjs';

const T = { timeout: 300_000 };

const keys = (app, ...sequence) => app.driver.actions().sendKeys(...sequence).perform();
const chord = (app, modifier, key) => app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
const isDirty = (app) => app.exec(() => !!document.querySelector('[data-tab][aria-selected="true"] [data-tab-dirty]'));

/** The cell at a row (index among the table's rows) and `data-col` of the n-th table of the shown document. */
function cellAt(app, row, col, table = 0) {
  return app.waitFor(
    () =>
      app.exec(
        (r, c, n) => document.querySelectorAll('article.doc table')[n]?.rows[r]?.querySelector(`:scope > [data-col="${c}"]`) ?? null,
        row,
        col,
        table,
      ),
    { what: `the cell ${row}, ${col}` },
  );
}

/** The edited cell as [row, data-col, text], or null without a cell session. */
const editedCell = (app) =>
  app.exec(() => {
    const cell = document.activeElement?.closest('th.editing, td.editing');
    return cell ? [cell.closest('tr').rowIndex, Number(cell.getAttribute('data-col')), cell.textContent] : null;
  });

/** Clicks a cell and waits for its session. */
async function editCell(app, row, col, table = 0) {
  await (await cellAt(app, row, col, table)).click();
  await app.waitFor(async () => {
    const at = await editedCell(app);
    return at && at[0] === row && at[1] === col;
  }, { what: `a session on the cell ${row}, ${col}` });
}

async function press(app, id) {
  const button = await app.waitFor(() => app.driver.findElements({ css: `[data-tbar="${id}"]` }).then((l) => l[0]), { what: `the ${id} button` });
  await button.click();
}

/** Saves with Ctrl+S and waits until the file holds exactly the expected text. */
async function savedAs(app, file, expected, what) {
  await chord(app, Key.CONTROL, 's');
  await app.waitFor(() => fs.readFileSync(file, 'utf8') === expected, { what: `${what}: saved` }).catch(() => {});
  assert.equal(fs.readFileSync(file, 'utf8'), expected, what);
}

const doc = (lines) => `# Grid\n\n${lines.join('\n')}\n\nEnd\n`;
const HEAD = ['| H1 | H2 | H3 |', '| :--- | --- | ---: |'];
const AD = ['| a | b | c |', '| d | e | f |'];
const E3 = '|  |  |  |';

test('each toolbar button rewrites the table exactly and editing goes on in the cell it points to', T, async (t) => {
  const source = doc(['| H1 | H2 | H3 |', '|:--|---|--:|', ...AD]);
  const app = await launchWith(t, { 'grid.md': source });
  await showDoc(app, 'grid.md');
  await unlock(app);
  const file = path.join(app.dirs.docs, 'grid.md');
  // Each step: the cell clicked, the button, the table written back, the cell edited next.
  const steps = [
    [[2, 1], 'insRowBelow', [...HEAD, ...AD, E3], [3, 0]],
    [[3, 0], 'delRow', [...HEAD, ...AD], [2, 0]],
    [[2, 0], 'moveRowUp', [...HEAD, AD[1], AD[0]], [1, 0]],
    [[1, 0], 'moveRowDown', [...HEAD, ...AD], [2, 0]],
    [[2, 0], 'moveRowDown', [...HEAD, ...AD], [2, 0]],
    [[1, 2], 'insRowAbove', [...HEAD, E3, ...AD], [1, 0]],
    [[1, 0], 'delRow', [...HEAD, ...AD], [1, 0]],
    [[0, 0], 'insRowBelow', [...HEAD, E3, ...AD], [1, 0]],
    [[1, 1], 'delRow', [...HEAD, ...AD], [1, 1]],
    [[2, 0], 'insColRight', ['| H1 |  | H2 | H3 |', '| :--- | --- | --- | ---: |', '| a |  | b | c |', '| d |  | e | f |'], [2, 1]],
    [[2, 1], 'moveColRight', ['| H1 | H2 |  | H3 |', '| :--- | --- | --- | ---: |', '| a | b |  | c |', '| d | e |  | f |'], [2, 2]],
    [[0, 2], 'moveColLeft', ['| H1 |  | H2 | H3 |', '| :--- | --- | --- | ---: |', '| a |  | b | c |', '| d |  | e | f |'], [0, 1]],
    [[0, 1], 'delCol', [...HEAD, ...AD], [0, 1]],
    [[1, 0], 'insColLeft', ['|  | H1 | H2 | H3 |', '| --- | :--- | --- | ---: |', '|  | a | b | c |', '|  | d | e | f |'], [1, 0]],
    [[1, 3], 'moveColRight', ['|  | H1 | H2 | H3 |', '| --- | :--- | --- | ---: |', '|  | a | b | c |', '|  | d | e | f |'], [1, 3]],
    [[1, 0], 'delCol', [...HEAD, ...AD], [1, 0]],
    [[1, 1], 'alignCenter', ['| H1 | H2 | H3 |', '| :--- | :---: | ---: |', ...AD], [1, 1]],
    [[2, 2], 'alignLeft', ['| H1 | H2 | H3 |', '| :--- | :---: | :--- |', ...AD], [2, 2]],
    [[0, 0], 'alignRight', ['| H1 | H2 | H3 |', '| ---: | :---: | :--- |', ...AD], [0, 0]],
    [[1, 1], 'alignNone', ['| H1 | H2 | H3 |', '| ---: | --- | :--- |', ...AD], [1, 1]],
  ];
  for (const [[row, col], id, lines, [tr, tc]] of steps) {
    const what = `${id} on ${row}, ${col}`;
    await editCell(app, row, col);
    await press(app, id);
    await app.waitFor(async () => {
      const at = await editedCell(app);
      return at && at[0] === tr && at[1] === tc && (await app.exec(() => document.querySelectorAll('article.doc table tr').length)) === lines.length - 1;
    }, { what: `${what}: the session on ${tr}, ${tc}` });
    await savedAs(app, file, doc(lines), what);
  }
  // Each operation is one undo step.
  await chord(app, Key.CONTROL, 'z');
  await savedAs(app, file, doc(steps.at(-2)[2]), 'the last operation undone');
});

test('refusals: hints leave the source and the session alone, a refused cell text stops an operation', T, async (t) => {
  const source = '| H1 | H2 |\n|---|---|\n| a | b |\n\n| only |\n|---|\n| x |\n';
  const app = await launchWith(t, { 'r.md': source });
  await showDoc(app, 'r.md');
  await unlock(app);
  const file = path.join(app.dirs.docs, 'r.md');
  const hintAfter = async (id, text) => {
    // A hint stays 1.8 s: watched from inside the page.
    const seen = await app.watch((want) => document.querySelector('[data-hint]')?.textContent === want, text);
    await press(app, id);
    await app.waitFor(seen, { what: `the hint "${text}"` });
  };
  const cases = [
    [[0, 0, 0], 'insRowAbove', 'Cannot insert above the header row'],
    [[0, 1, 0], 'moveRowUp', 'The header row cannot be moved'],
    [[0, 0, 0], 'moveRowDown', 'The header row cannot be moved'],
    [[0, 1, 0], 'delRow', 'The header row cannot be deleted'],
    [[1, 0, 0], 'moveRowUp', 'Cannot move above the header row'],
    [[1, 0, 1], 'delCol', 'The last remaining column cannot be deleted'],
  ];
  for (const [[row, col, table], id, text] of cases) {
    await editCell(app, row, col, table);
    await keys(app, Key.END, 'Z');
    const before = await editedCell(app);
    await hintAfter(id, text);
    assert.deepEqual(await editedCell(app), before, `${id}: the session and its text stay`);
    assert.equal(await isDirty(app), false, `${id}: nothing written`);
    await keys(app, Key.ESCAPE);
  }

  // A tag outside the whitelist: the commit before the operation is refused, so nothing changes and the text stays.
  await editCell(app, 1, 1);
  await keys(app, Key.END, ' <script>');
  const refused = await app.watch(() => document.querySelector('[data-hint]')?.textContent?.includes('<script>'));
  await press(app, 'insRowBelow');
  await app.waitFor(refused, { what: 'the refusal hint' });
  assert.deepEqual(await editedCell(app), [1, 1, 'b <script>']);
  assert.equal(await app.exec(() => document.querySelectorAll('article.doc table')[0].rows.length), 2);
  assert.equal(await isDirty(app), false);
  await keys(app, Key.ESCAPE);
  await savedAs(app, file, source, 'after the refusals');
});

test('a sorted view and a merged header act on source rows and columns', T, async (t) => {
  const head = '<!-- lorvex: header-rows=2 -->\n';
  const source = `${head}| A | A | B |\n|---|---|---|\n| x | y | z |\n| 3 | c | 1 |\n| 1 | a | 2 |\n| 2 | b | 3 |\n`;
  const app = await launchWith(t, { 's.md': source });
  await showDoc(app, 's.md');
  await unlock(app);
  const file = path.join(app.dirs.docs, 's.md');
  // Sort by the first column through its filter popup: 1 a 2, 2 b 3, 3 c 1.
  const th = await app.waitFor(() => app.driver.findElements({ css: 'article.doc th[data-filter][data-col="0"]' }).then((l) => l[0]), { what: 'the x cell' });
  await app.driver.actions().move({ origin: th }).perform();
  await (await th.findElement({ css: '[data-tfilter]' })).click();
  await (await app.waitFor(() => app.driver.findElements({ css: '[data-tsort="asc"]' }).then((l) => l[0]), { what: 'the popup' })).click();
  await keys(app, Key.ESCAPE);
  const shown = () => app.exec(() => [...document.querySelector('article.doc tbody').rows].map((r) => r.cells[1].textContent));
  await app.waitFor(async () => (await shown()).join() === 'a,b,c', { what: 'sorted' });

  // "a" shows first but is the source's row 3: moving it down swaps it with the source's row 4, not the row shown below.
  await (await app.exec(() => document.querySelector('article.doc tbody').rows[0].cells[1])).click();
  await app.waitFor(async () => (await editedCell(app))?.[2] === 'a', { what: 'a session on "a"' });
  await press(app, 'moveRowDown');
  await app.waitFor(async () => (await editedCell(app))?.[2] === 'a' && (await isDirty(app)), { what: 'the row moved, "a" edited' });
  const moved = `${head}| A | A | B |\n| --- | --- | --- |\n| x | y | z |\n| 3 | c | 1 |\n| 2 | b | 3 |\n| 1 | a | 2 |\n`;
  await savedAs(app, file, moved, 'moved in the sorted view');

  // "B" is the header row's second cell but the source's third column.
  await (await app.exec(() => [...document.querySelectorAll('article.doc thead th')].find((c) => c.textContent === 'B'))).click();
  await app.waitFor(async () => (await editedCell(app))?.[2] === 'B', { what: 'a session on "B"' });
  await press(app, 'insColLeft');
  await app.waitFor(async () => {
    const at = await editedCell(app);
    return at && at[0] === 0 && at[1] === 2 && at[2] === '';
  }, { what: 'the new column\'s header edited' });
  await savedAs(
    app,
    file,
    `${head}| A | A |  | B |\n| --- | --- | --- | --- |\n| x | y |  | z |\n| 3 | c |  | 1 |\n| 2 | b |  | 3 |\n| 1 | a |  | 2 |\n`,
    'a column before B',
  );
});

test('an empty paragraph offers a new table or a horizontal rule', T, async (t) => {
  const app = await launchWith(t, { 'n.md': 'One\n\nx\n\nTwo\n', 'h.md': 'One\r\n\r\ny\r\n\r\nTwo\r\n' });
  const emptied = async (letter) => {
    await (await app.exec((l) => [...document.querySelectorAll('article.doc p')].find((p) => p.textContent === l), letter)).click();
    await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'a session' });
    await keys(app, Key.END, Key.BACK_SPACE);
    return app.waitFor(() => app.driver.findElements({ css: '[data-block-menu]' }).then((l) => l[0]), { what: 'the block menu' });
  };

  await showDoc(app, 'n.md');
  await unlock(app);
  // Text hides the menu, an empty block shows it again.
  await emptied('x');
  await keys(app, 'q');
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-block-menu]')), { what: 'the menu hidden by text' });
  await keys(app, Key.BACK_SPACE);
  const menu = await app.waitFor(() => app.driver.findElements({ css: '[data-block-menu]' }).then((l) => l[0]), { what: 'the menu again' });
  await (await menu.findElement({ css: '[data-block-add="table"]' })).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.matches('[data-table-rows]')), { what: 'the rows field focused' });
  // Three rows; the columns field keeps its 2.
  await keys(app, '3', Key.ENTER);
  await app.waitFor(async () => {
    const at = await editedCell(app);
    return at && at[0] === 0 && at[1] === 0;
  }, { what: 'the caret in the first header cell' });
  await keys(app, 'Name');
  await savedAs(app, path.join(app.dirs.docs, 'n.md'), 'One\n\n| Name |  |\n| --- | --- |\n|  |  |\n|  |  |\n\nTwo\n', 'the new table');

  await showDoc(app, 'h.md');
  await unlock(app);
  await (await (await emptied('y')).findElement({ css: '[data-block-add="rule"]' })).click();
  await app.waitFor(() => app.exec(() => !document.querySelector('.editing') && !!document.querySelector('article.doc hr')), { what: 'the rule, no session' });
  await savedAs(app, path.join(app.dirs.docs, 'h.md'), 'One\r\n\r\n***\r\n\r\nTwo\r\n', 'the new rule');
});

test('deleting a table asks first and takes its settings comment along', T, async (t) => {
  const source = 'Intro\n\n<!-- lorvex: header-rows=2 -->\n| a | b |\n|---|---|\n| c | d |\n| 1 | 2 |\n\n| e | f |\n|---|---|\n| g | h |\n| 3 | 4 |\n';
  const app = await launchWith(t, { 'd.md': source });
  await showDoc(app, 'd.md');
  await unlock(app);
  const file = path.join(app.dirs.docs, 'd.md');
  await editCell(app, 2, 0);
  await keys(app, Key.END, 'Q');
  await app.pushDialog({ confirmed: false });
  await press(app, 'delTable');
  await app.waitFor(async () => (await app.dialogLog()).length === 1, { what: 'the question' });
  const [question] = await app.dialogLog();
  assert.match(JSON.stringify(question), /Delete this table\?/);
  // No: the session, its text and the table stay.
  assert.deepEqual(await editedCell(app), [2, 0, '1Q']);
  assert.equal(await app.exec(() => document.querySelectorAll('article.doc table').length), 2);

  await app.pushDialog({ confirmed: true });
  await press(app, 'delTable');
  await app.waitFor(() => app.exec(() => document.querySelectorAll('article.doc table').length === 1 && !document.querySelector('.editing')), {
    what: 'the table gone',
  });
  // The next table keeps its own one header row: the comment went with the deleted table.
  assert.equal(await app.exec(() => document.querySelector('article.doc table').tHead.rows.length), 1);
  await savedAs(app, file, 'Intro\n\n| e | f |\n|---|---|\n| g | h |\n| 3 | 4 |\n', 'the table deleted');
});

test('a press that ends a session highlights its row; grips and frozen widths at zoom 1.5', T, async (t) => {
  const source = 'Para one\n\n| name | value |\n|---|---|\n| alpha | 1 |\n| beta | 2 |\n| gamma | 3 |\n';
  const app = await launchWith(t, { 'z.md': source });
  await showDoc(app, 'z.md');
  await unlock(app);
  await (await app.exec(() => document.querySelector('article.doc p'))).click();
  await keys(app, Key.END, ' more');
  // The commit renders the document anew under the press: the new session and the highlight come from the replay.
  await (await cellAt(app, 2, 0)).click();
  await app.waitFor(async () => (await editedCell(app))?.[2] === 'beta', { what: 'a session on "beta" that has the focus' });
  await app.waitFor(() => app.exec(() => document.querySelector('article.doc tr[data-row-sel]')?.rowIndex === 2), { what: 'the row highlighted' });
  // Typing goes into the cell (at the press's point).
  await keys(app, 'Z');
  const typed = (await editedCell(app))[2];
  assert.ok(typed.includes('Z') && typed.replace('Z', '') === 'beta', typed);
  await keys(app, Key.ESCAPE);

  // Zoom 1.5 through the rail's button (1 → 1.2 by 0.02, then by 0.05).
  await app.waitFor(
    () =>
      app.exec(() => {
        const zoom = () => Number(document.querySelector('article.doc').style.zoom || 1);
        if (zoom() < 1.5 - 1e-9) document.querySelector('[aria-label="Zoom in"]').click();
        return Math.abs(zoom() - 1.5) < 1e-9;
      }),
    { what: 'zoom 1.5' },
  );
  // Column widths in document pixels and the grip's point in window pixels, whatever units the engine's rectangles use.
  const measure = () =>
    app.exec(() => {
      const doc = document.querySelector('article.doc');
      const scale = doc.getBoundingClientRect().width / doc.offsetWidth;
      const toWindow = Number(doc.style.zoom) / scale;
      const ths = [...doc.querySelectorAll('table th')];
      const g = ths[0].querySelector('[data-tgrip]').getBoundingClientRect();
      return {
        widths: ths.map((th) => th.getBoundingClientRect().width / scale),
        styled: ths.map((th) => th.style.width),
        grip: { x: Math.round((g.left + g.width / 2) * toWindow), y: Math.round((g.top + g.height / 2) * toWindow) },
      };
    });
  const start = await measure();
  const win = await app.windowRect();
  const at = (x, y) => [win.x + x, win.y + y];
  // 60 window pixels are 40 document pixels at 1.5.
  await app.pointerDrag([at(start.grip.x, start.grip.y), at(start.grip.x + 30, start.grip.y), at(start.grip.x + 60, start.grip.y)]);
  await app.waitFor(async () => (await measure()).styled[0] !== '', { what: 'the width set' });
  const dragged = await measure();
  assert.ok(Math.abs(parseFloat(dragged.styled[0]) - (start.widths[0] + 40)) <= 1.5, JSON.stringify({ start, dragged }));
  assert.ok(Math.abs(dragged.widths[0] - (start.widths[0] + 40)) <= 1.5, JSON.stringify({ start, dragged }));

  // The first filter freezes the other column at its current width (plus 1 px), in document pixels.
  await app.exec(() => document.querySelector('article.doc th[data-col="1"] [data-tfilter]').click());
  await (await app.waitFor(() => app.driver.findElements({ css: '[data-tfilter-val="2"]' }).then((l) => l[0]), { what: 'the popup' })).click();
  await app.waitFor(() => app.exec(() => document.querySelectorAll('article.doc tbody tr[data-hidden]').length === 1), { what: 'a row hidden' });
  const frozen = await measure();
  assert.equal(frozen.styled[1], `${Math.ceil(dragged.widths[1]) + 1}px`);
});

/** The toolbar in a wide and a narrow window, the block menu and the size box, in one theme. */
for (const theme of ['light', 'dark']) {
  test(`screenshots of the table toolbar and the block menu (${theme})`, T, async (t) => {
    const filler = Array.from({ length: 40 }, (_, i) => `Line ${i}.`).join('\n\n');
    const source = `Intro\n\n| Region | Units | Revenue |\n|:--|--:|--:|\n| North | 12 | 4.5 |\n| South | 8 | 3.1 |\n\nx\n\nEnd\n\n${filler}\n`;
    const app = await launch(t, { prepare: answeredProfile({ lang: 'en', theme }), files: { 'shots.md': source } });
    await app.window('index.html');
    await showDoc(app, 'shots.md');
    await unlock(app);
    await app.setSize(1200, 760);
    const settle = async () => {
      await app.driver.actions().move({ x: 1, y: 1 }).perform();
      await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await new Promise((r) => setTimeout(r, 500));
    };
    await editCell(app, 1, 1);
    const rows = () => app.exec(() => document.querySelector('[data-table-toolbar]')?.getAttribute('data-table-toolbar'));
    await app.waitFor(async () => (await rows()) === 'one', { what: 'one row' });
    const inside = () =>
      app.exec(() => {
        const r = document.querySelector('[data-table-toolbar]').getBoundingClientRect();
        return r.left >= 8 && r.right <= innerWidth - 8 + 0.5 && r.top >= 0 && r.bottom <= innerHeight;
      });
    assert.equal(await inside(), true);
    await settle();
    await app.screenshot(`toolbar-one-row-${theme}`);
    // It follows the table when the document scrolls.
    const gap = () =>
      app.exec(() => {
        const bar = document.querySelector('[data-table-toolbar]').getBoundingClientRect();
        const table = document.querySelector('article.doc table').getBoundingClientRect();
        return [Math.round(bar.top - table.bottom), Math.round(bar.left - table.left)];
      });
    assert.deepEqual(await gap(), [6, 0]);
    await app.exec(() => (document.querySelector('.doc-scroll').scrollTop = 60));
    await app.waitFor(async () => JSON.stringify(await gap()) === '[6,0]' && (await app.exec(() => document.querySelector('article.doc table').getBoundingClientRect().top)) < 120, {
      what: 'the bar under the scrolled table',
    });
    await app.setSize(640, 700);
    await app.waitFor(async () => (await rows()) === 'two', { what: 'two rows in a narrow window' });
    assert.equal(await inside(), true);
    await settle();
    await app.screenshot(`toolbar-two-rows-${theme}`);
    await app.setSize(1200, 760);
    await app.waitFor(async () => (await rows()) === 'one', { what: 'one row again' });
    await keys(app, Key.ESCAPE);

    await (await app.exec(() => [...document.querySelectorAll('article.doc p')].find((p) => p.textContent === 'x'))).click();
    await keys(app, Key.END, Key.BACK_SPACE);
    const menu = await app.waitFor(() => app.driver.findElements({ css: '[data-block-menu]' }).then((l) => l[0]), { what: 'the block menu' });
    await settle();
    await app.screenshot(`block-menu-${theme}`);
    await (await menu.findElement({ css: '[data-block-add="table"]' })).click();
    await app.waitFor(() => app.exec(() => !!document.querySelector('[data-table-size]')), { what: 'the size box' });
    await app.execAsync(() => new Promise((r) => setTimeout(r, 500)));
    await app.screenshot(`size-popover-${theme}`);
  });
}

test('a 2,000-row table shows its top first; a filter finds its last row, and an edit of that row lands in the file', T, async (t) => {
  const body = Array.from({ length: 2_000 }, (_, i) => `| ${i} | ${i === 1_999 ? 'last' : i % 2 ? 'odd' : 'even'} | row ${i} of the long table |`);
  const source = doc(['| N | Kind | Text |', '| ---: | --- | --- |', ...body]);
  const { app, file } = await launchReadyToOpen(t, 'huge.md', source);
  // Frame by frame from the click: the first frame showing the table, and the first with all its rows.
  const seen = await app.execAsync(async () => {
    const look = () => {
      const doc = document.querySelector('article.doc');
      const table = doc?.querySelector('table');
      return (
        table && {
          rows: table.tBodies[0].rows.length,
          staging: table.hasAttribute('data-staging') || doc.hasAttribute('data-staging'),
          end: doc.lastElementChild?.textContent.includes('End'),
        }
      );
    };
    document.querySelector('[data-open-file]').click();
    const start = performance.now();
    let first = null;
    return new Promise((resolve) => {
      const frame = () => {
        const now = look();
        first ??= now;
        if ((now && now.rows === 2_000 && !now.staging) || performance.now() - start > 120_000) return resolve({ first, whole: now });
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
  });
  // The document's top ends between two rows of the table; then the whole, the table mounting in stages (and the
  // document's blocks after it once the table is in).
  assert.ok(seen.first.rows > 20 && seen.first.rows < 1_000, `the top rows first: ${JSON.stringify(seen.first)}`);
  assert.deepEqual(seen.whole, { rows: 2_000, staging: false, end: true });

  // A filter on Kind that leaves only the last row.
  const th = await app.waitFor(() => app.driver.findElements({ css: 'article.doc th[data-filter][data-col="1"]' }).then((l) => l[0]), { what: 'the Kind header' });
  await app.driver.actions().move({ origin: th }).perform();
  const button = await th.findElement({ css: '[data-tfilter]' });
  await app.waitFor(() => button.isDisplayed(), { what: 'the filter button' });
  await button.click();
  for (const value of ['even', 'odd']) {
    const box = await app.waitFor(() => app.driver.findElements({ css: `[data-tfilter-val="${value}"]` }).then((l) => l[0]), { what: value });
    await box.click();
  }
  const shown = () =>
    app.exec(() => [...document.querySelector('article.doc table').tBodies[0].rows].filter((r) => getComputedStyle(r).display !== 'none').map((r) => r.cells[0].textContent.trim()));
  await app.waitFor(async () => (await shown()).join() === '1999', { what: 'only the last row shown' });
  await keys(app, Key.ESCAPE);
  await (await app.waitFor(() => app.driver.findElements({ css: 'article.doc [data-treset]' }).then((l) => l[0]), { what: 'the reset button' })).click();
  await app.waitFor(async () => (await shown()).length === 2_000, { what: 'every row back' });

  // An edit of the last row's text.
  await unlock(app);
  await app.exec(() => document.querySelector('article.doc table').rows[2_000].scrollIntoView());
  await editCell(app, 2_000, 2);
  await keys(app, Key.END, ' edited');
  await savedAs(app, file, source.replace('| row 1999 of the long table |', '| row 1999 of the long table edited |'), 'the last row edited');
});
