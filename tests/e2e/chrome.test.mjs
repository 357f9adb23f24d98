// The main window's chrome end to end: title bar buttons against the real window state, tabs and their keys,
// splitting, resizing and closing views, the palettes of both themes, and screenshots of a rich document.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { launch, answeredProfile } from './harness.mjs';

const T = { timeout: 240_000 };

const RICH = [
  '# Field notes',
  '',
  'A paragraph with **bold**, *emphasis*, `inline code` and a [link](https://example.com). It runs on long enough',
  'to wrap inside a normal window, so the line height and the margins show.',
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
  '### Closing words',
  '',
  'The end of the notes.',
  '',
].join('\n');

/** The tab paths of every view, in order, and each view's active tab. */
const layout = (app) =>
  app.exec(() =>
    [...document.querySelectorAll('[data-view-col]')].map((col) => ({
      id: Number(col.getAttribute('data-view-id')),
      tabs: [...col.querySelectorAll('[role="tab"]')].map((el) => el.getAttribute('aria-label').split('/').pop()),
      active: col.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute('aria-label').split('/').pop() ?? null,
      width: col.getBoundingClientRect().width,
      empty: !!col.querySelector('[data-empty-view]'),
    })),
  );

async function find(app, selector) {
  return app.waitFor(() => app.driver.findElements({ css: selector }).then((l) => l[0]), { what: selector });
}

/** Starts the app with documents written to its document folder and opened in order, as a second start would. */
async function start(t, files = {}, extra = {}) {
  const app = await launch(t, { prepare: answeredProfile(extra) });
  await app.window('index.html');
  await find(app, 'header[data-titlebar]');
  const names = Object.keys(files);
  for (const name of names) fs.writeFileSync(path.join(app.dirs.docs, name), files[name]);
  if (names.length) {
    await app.openBySecondStart(names.map((n) => path.join(app.dirs.docs, n)));
    await app.waitFor(async () => (await layout(app))[0]?.tabs.length === names.length, { what: 'the documents in tabs' });
  }
  return app;
}

/** Waits until the page has painted its latest state (the driver's screenshot shows the last painted frame). */
const painted = (app) =>
  app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))));

/** Presses Ctrl (and Shift) with a key. */
const keys = async (app, key, shift = false) => {
  let a = app.driver.actions().keyDown(Key.CONTROL);
  if (shift) a = a.keyDown(Key.SHIFT);
  a = a.keyDown(key).keyUp(key);
  if (shift) a = a.keyUp(Key.SHIFT);
  await a.keyUp(Key.CONTROL).perform();
};

/** Writes settings.json as another window would, and tells this window so. */
async function writeSettings(app, change) {
  const file = path.join(app.dirs.config, 'LorvexMD', 'settings.json');
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.writeFileSync(file, JSON.stringify(change(stored), null, 2));
  await app.shell('event.emit', { event: 'config-changed', payload: 'settings.json' });
}

/**
 * Waits until the window and the page stand still at their size, with a window button where it stays. A maximise or
 * a restore resizes the window after its state flag changes: a click before that lands where the button was a
 * moment before.
 */
async function standingStill(app, button, what) {
  await app.untilStill(
    async () => [
      (await app.shell('window.outer_rect')).value,
      await app.exec((name) => {
        const b = document.querySelector(`[data-win-btn="${name}"]`).getBoundingClientRect();
        return [innerWidth, innerHeight, b.x, b.y];
      }, button),
    ],
    { what },
  );
}

test('title bar: maximise and restore follow the window, minimise, and save disabled', T, async (t) => {
  const app = await start(t, { 'a.md': '# A\n' });
  const label = () => app.exec(() => document.querySelector('[data-win-btn="maximize"]').getAttribute('aria-label'));
  const maximized = async () => (await app.shell('window.is_maximized')).value;

  assert.equal(await maximized(), false);
  assert.equal(await label(), 'Maximize');
  assert.equal(await app.exec(() => document.querySelector('[data-header-btn="save"]').disabled), true);
  assert.equal(await app.exec(() => document.querySelector('[data-header-btn="undo"]').disabled), true);

  await (await find(app, '[data-win-btn="maximize"]')).click();
  await app.waitFor(maximized, { what: 'the window maximised' });
  await app.waitFor(async () => (await label()) === 'Restore', { what: 'the button named Restore' });

  await standingStill(app, 'maximize', 'the maximised window standing still');
  await (await find(app, '[data-win-btn="maximize"]')).click();
  await app.waitFor(async () => !(await maximized()), { what: 'the window restored' });
  await app.waitFor(async () => (await label()) === 'Maximize', { what: 'the button named Maximize' });

  // Maximising by other means (the host) renames the button too.
  await app.shell('window.maximize');
  await app.waitFor(async () => (await label()) === 'Restore', { what: 'Restore after an outside maximise' });
  await app.shell('window.toggle_maximize');
  await app.waitFor(async () => !(await maximized()), { what: 'restored again' });

  // A double click on the empty title bar toggles maximise (a real pointer: the window manager takes part).
  const rect = (await app.shell('window.outer_rect')).value;
  const x = rect.x + Math.round(rect.width / 2);
  const y = rect.y + 12;
  app.xdotool('mousemove', String(x), String(y));
  app.xdotool('click', '--repeat', '2', '--delay', '80', '1');
  await app.waitFor(maximized, { what: 'maximised by a double click on the title bar' });
  await app.shell('window.toggle_maximize');
  await app.waitFor(async () => !(await maximized()), { what: 'restored after the double click' });

  await standingStill(app, 'minimize', 'the restored window standing still');
  // A real pointer: WebDriver's own click waits for the page's next frame, which a minimised window may never draw.
  const outer = (await app.shell('window.outer_rect')).value;
  const button = await app.exec(() => {
    const b = document.querySelector('[data-win-btn="minimize"]').getBoundingClientRect();
    return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
  });
  app.xdotool('mousemove', String(Math.round(outer.x + button.x)), String(Math.round(outer.y + button.y)));
  app.xdotool('click', '1');
  await app.waitFor(async () => (await app.shell('window.is_minimized')).value, { what: 'the window minimised' });
});

test('tabs: clicks, selection, Ctrl+Tab cycling and Ctrl+W', T, async (t) => {
  const app = await start(t, { 'a.md': '# A\n', 'b.md': '# B\n', 'c.md': '# C\n' });
  assert.deepEqual((await layout(app))[0], { ...(await layout(app))[0], tabs: ['a.md', 'b.md', 'c.md'], active: 'c.md' });

  const tab = (name) => find(app, `[role="tab"][aria-label$="/${name}"]`);
  await (await tab('a.md')).click();
  assert.equal((await layout(app))[0].active, 'a.md');

  // Ctrl+Tab to the right, Ctrl+Shift+Tab to the left, wrapping at both ends.
  const cases = [
    [false, 'b.md'],
    [false, 'c.md'],
    [false, 'a.md'],
    [true, 'c.md'],
    [true, 'b.md'],
  ];
  for (const [shift, want] of cases) {
    await keys(app, Key.TAB, shift);
    await app.waitFor(async () => (await layout(app))[0].active === want, { what: `${want} after Ctrl+${shift ? 'Shift+' : ''}Tab` });
  }

  // Ctrl+click selects without activating; a plain click clears the selection and activates.
  await app.driver.actions().keyDown(Key.CONTROL).click(await tab('a.md')).keyUp(Key.CONTROL).perform();
  const selected = () => app.exec(() => [...document.querySelectorAll('[data-multiselected]')].length);
  assert.equal(await selected(), 1);
  assert.equal((await layout(app))[0].active, 'b.md');
  await (await tab('c.md')).click();
  assert.equal(await selected(), 0);
  assert.equal((await layout(app))[0].active, 'c.md');

  // Ctrl+W closes the active tab: the tab to its right takes over, else the one to its left.
  await (await tab('b.md')).click();
  await keys(app, 'w');
  await app.waitFor(async () => (await layout(app))[0].tabs.join() === 'a.md,c.md', { what: 'b.md closed' });
  assert.equal((await layout(app))[0].active, 'c.md');
  await keys(app, 'w');
  await app.waitFor(async () => (await layout(app))[0].tabs.join() === 'a.md', { what: 'c.md closed' });
  assert.equal((await layout(app))[0].active, 'a.md');

  // The new-tab button shows the empty page while the tab stays.
  await (await find(app, '[data-new-tab]')).click();
  const [only] = await layout(app);
  assert.deepEqual([only.tabs, only.active, only.empty], [['a.md'], null, true]);
});

test('tabs: the tab list of an overflowing bar activates a hidden tab and scrolls it into view', T, async (t) => {
  const files = Object.fromEntries(
    Array.from({ length: 10 }, (_, i) => [`a-long-document-name-${String(i).padStart(2, '0')}.md`, `# ${i}\n`]),
  );
  const app = await start(t, files);
  await app.setSize(800, 600);
  const button = await find(app, '[data-tab-list]');
  await button.click();
  const item = await find(app, '[data-slot="dropdown-menu-item"]');
  assert.equal(await app.exec(() => document.querySelectorAll('[data-slot="dropdown-menu-item"][data-on]').length), 1);
  await item.click();
  await app.waitFor(async () => (await layout(app))[0].active === 'a-long-document-name-00.md', { what: 'the first tab active' });
  const edge = await app.waitFor(
    () =>
      app.exec(() => {
        const strip = document.querySelector('[data-tab-strip]').getBoundingClientRect();
        const tab = document.querySelector('[role="tab"][aria-selected="true"]').getBoundingClientRect();
        return tab.left - strip.left >= 9.5 && tab.right <= strip.right && tab.left - strip.left;
      }),
    { what: 'the active tab inside the strip' },
  );
  assert.ok(edge >= 9.5);
});

test('window keys: open, zoom, save and settings; the document menu', T, async (t) => {
  const app = await start(t, { 'a.md': '# A\n\nText.\n' });
  const main = await app.driver.getWindowHandle();
  const zoom = () => app.exec(() => document.querySelector('article.doc').style.zoom);
  const records = () => {
    const file = path.join(app.dirs.config, 'LorvexMD', 'documents.json');
    return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {};
  };
  const docA = path.join(app.dirs.docs, 'a.md');

  // Zoom keys step on the grid and store the zoom with the document; Ctrl+0 removes it.
  await keys(app, '=');
  await keys(app, '=');
  await app.waitFor(async () => (await zoom()) === '1.04', { what: 'zoom 1.04' });
  await app.waitFor(() => records()[docA]?.zoom === 1.04, { what: 'the zoom stored' });
  await keys(app, '-');
  await app.waitFor(async () => (await zoom()) === '1.02', { what: 'zoom 1.02' });
  await keys(app, '0');
  await app.waitFor(async () => (await zoom()) === '1', { what: 'zoom back to 1' });
  await app.waitFor(() => !records()[docA], { what: 'the record removed' });

  // Ctrl+O: the open dialog (filtered to Markdown) opens the chosen file into the active view.
  fs.writeFileSync(path.join(app.dirs.docs, 'b.md'), '# B\n');
  await app.pushDialog({ paths: [path.join(app.dirs.docs, 'b.md')] });
  await keys(app, 'o');
  await app.waitFor(async () => (await layout(app))[0].tabs.join() === 'a.md,b.md', { what: 'b.md opened' });
  const log = await app.dialogLog();
  assert.equal(log.length, 1);

  // Ctrl+S does nothing yet: no dialog, no write.
  await keys(app, 's');
  assert.equal((await app.dialogLog()).length, 1);

  // Right click in the document without a selection: select all, undo and redo.
  await app.driver.actions().contextClick(await find(app, 'article.doc h1')).perform();
  await find(app, '[data-ctx-menu]');
  const items = await app.exec(() =>
    [...document.querySelectorAll('[data-ctx-item]')].map((b) => [b.children[0].textContent, b.children[1]?.textContent, b.disabled]),
  );
  // (select all is enabled once the document selection is wired; undo and redo need undo steps)
  assert.deepEqual(items.map(([label, k]) => [label, k]), [
    ['Select all', 'Ctrl+A'],
    ['Undo', 'Ctrl+Z'],
    ['Redo', 'Ctrl+Y'],
  ]);
  assert.deepEqual(items.slice(1).map((i) => i[2]), [true, true]);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.waitFor(async () => (await app.driver.findElements({ css: '[data-ctx-menu]' })).length === 0, { what: 'menu closed' });

  // Ctrl+, opens the settings window.
  await keys(app, ',');
  await app.window('settings.html');
  await app.driver.switchTo().window(main);
});

test('views: split from the tab menu, resize with the divider, close the empty view', T, async (t) => {
  const app = await start(t, { 'a.md': '# A\n', 'b.md': '# B\n' });
  // The menu item with a label (found in the page: the driver reads no text from these buttons).
  const menuItem = async (text) => {
    await find(app, '[data-ctx-menu]');
    const at = await app.exec(
      (t) => [...document.querySelectorAll('[data-ctx-menu] [data-ctx-item]')].findIndex((b) => b.textContent.startsWith(t)),
      text,
    );
    if (at < 0) throw new Error(`no menu item ${text}`);
    return (await app.driver.findElements({ css: '[data-ctx-menu] [data-ctx-item]' }))[at];
  };

  // Split view on b.md moves it into a new view at the right.
  await app.driver.actions().contextClick(await find(app, '[role="tab"][aria-label$="/b.md"]')).perform();
  await find(app, '[data-ctx-menu]');
  assert.deepEqual(
    await app.exec(() =>
      [...document.querySelectorAll('[data-ctx-menu] [data-ctx-item]')].slice(-2).map((b) => ['Split view', 'New window'].find((t) => b.textContent.startsWith(t)) ?? b.textContent),
    ),
    ['Split view', 'New window'],
  );
  await (await menuItem('Split view')).click();
  await app.waitFor(async () => (await layout(app)).length === 2, { what: 'two views' });
  let views = await layout(app);
  assert.deepEqual(views.map((v) => [v.tabs, v.active]), [[['a.md'], 'a.md'], [['b.md'], 'b.md']]);
  assert.ok(Math.abs(views[0].width - views[1].width) <= 1, `equal widths: ${views.map((v) => v.width)}`);

  // Dragging the divider far left stops at the 160 px minimum; far right leaves the right view 160 px.
  const divider = await find(app, '[data-view-divider]');
  // A real pointer drag (the window manager's pointer, as a person would drag).
  const dragDividerTo = async (x) => {
    const r = await divider.getRect();
    const origin = (await app.shell('window.inner_rect')).value;
    const sy = String(origin.y + Math.round(r.y + r.height / 2));
    app.xdotool('mousemove', String(origin.x + Math.round(r.x + r.width / 2)), sy);
    app.xdotool('mousedown', '1');
    for (const step of [0.25, 0.5, 0.75, 1]) {
      const from = r.x + r.width / 2;
      app.xdotool('mousemove', String(origin.x + Math.round(from + (x - from) * step)), sy);
    }
    app.xdotool('mouseup', '1');
  };
  const innerWidth = await app.exec(() => window.innerWidth);
  await dragDividerTo(1);
  await app.waitFor(async () => (views = await layout(app))[0].width < 170, { what: 'the divider moved left' });
  assert.ok(Math.abs(views[0].width - 160) <= 1, `left view at its minimum: ${views[0].width}`);
  await dragDividerTo(innerWidth - 2);
  await app.waitFor(async () => (views = await layout(app))[1].width < 170, { what: 'the divider moved right' });
  assert.ok(Math.abs(views[1].width - 160) <= 1, `right view at its minimum: ${views[1].width}`);

  // Up to four views; the menu's Split view is disabled then.
  for (let n = 3; n <= 4; n++) {
    await app.driver.actions().contextClick(await find(app, '[role="tab"][aria-label$="/a.md"]')).perform();
    await (await menuItem('Split view')).click();
    await app.waitFor(async () => (await layout(app)).length === n, { what: `${n} views` });
  }
  await app.driver.actions().contextClick(await find(app, '[role="tab"][aria-label$="/b.md"]')).perform();
  assert.equal(await (await menuItem('Split view')).isEnabled(), false);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.waitFor(async () => (await app.driver.findElements({ css: '[data-ctx-menu]' })).length === 0, { what: 'menu closed' });

  // a.md moved on twice, leaving two empty views behind; only empty views offer to close.
  views = await layout(app);
  assert.deepEqual(views.map((v) => v.tabs), [[], ['b.md'], [], ['a.md']]);
  const closers = () => app.exec(() => [...document.querySelectorAll('[data-view-col]')].map((c) => !!c.querySelector('[data-close-view]')));
  assert.deepEqual(await closers(), [true, false, true, false]);
  await (await find(app, '[data-close-view]')).click();
  await (await find(app, '[data-close-view]')).click();
  await app.waitFor(async () => (await layout(app)).length === 2, { what: 'two views left' });
  views = await layout(app);
  assert.deepEqual(views.map((v) => v.tabs), [['b.md'], ['a.md']]);
  const total = views.reduce((s, v) => s + v.width, 0);
  assert.ok(views.every((v) => v.width >= 159), `widths ${views.map((v) => v.width)} of ${total}`);
  assert.deepEqual(await closers(), [false, false]);
});

test('themes: the palettes of both themes and a custom colour reach the chrome', T, async (t) => {
  const app = await start(t, { 'rich.md': RICH }, { theme: 'light' });
  const colours = () =>
    app.exec(() => {
      const bg = (sel) => getComputedStyle(document.querySelector(sel)).backgroundColor;
      return {
        theme: document.documentElement.getAttribute('data-theme'),
        header: bg('header[data-titlebar]'),
        panel: bg('[data-doc-panel]'),
        tab: bg('[role="tab"][aria-selected="true"]'),
      };
    });
  assert.deepEqual(await colours(), {
    theme: 'light',
    header: 'rgb(237, 237, 237)',
    panel: 'rgb(255, 255, 255)',
    tab: 'rgb(255, 255, 255)',
  });

  await writeSettings(app, (stored) => ({ ...stored, theme: 'dark', colors: { dark: { appBg: '#203040' } } }));
  await app.waitFor(async () => (await colours()).theme === 'dark', { what: 'the dark theme' });
  assert.deepEqual(await colours(), {
    theme: 'dark',
    header: 'rgb(32, 48, 64)',
    panel: 'rgb(18, 18, 18)',
    tab: 'rgb(18, 18, 18)',
  });
});

test('screenshots of the light and dark window with a rich document', T, async (t) => {
  const app = await start(t, { 'rich.md': RICH, 'second.md': '# Second\n' }, { theme: 'light' });
  await app.setSize(1100, 760);
  await (await find(app, '[role="tab"][aria-label$="/rich.md"]')).click();
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc h1')), { what: 'the rendered document' });

  // Nothing of the chrome overlaps: the title bar, the tab bar and the document panel stack without gaps.
  const boxes = await app.exec(() => {
    const r = (sel) => document.querySelector(sel).getBoundingClientRect().toJSON();
    return { header: r('header[data-titlebar]'), bar: r('[data-slot="tab-bar"]'), panel: r('[data-doc-panel]') };
  });
  assert.equal(boxes.header.height, 34);
  assert.equal(boxes.bar.top, boxes.header.bottom);
  assert.equal(boxes.panel.top, boxes.bar.bottom);

  await painted(app);
  await app.screenshot('light');
  await writeSettings(app, (stored) => ({ ...stored, theme: 'dark' }));
  await app.waitFor(() => app.exec(() => document.documentElement.getAttribute('data-theme') === 'dark'), { what: 'dark' });
  await painted(app);
  await app.screenshot('dark');

  // Two views with a divider, the tab menu open and a tooltip over a window button.
  await app.driver.actions().contextClick(await find(app, '[role="tab"][aria-label$="/second.md"]')).perform();
  await app.exec(() => [...document.querySelectorAll('[data-ctx-item]')].find((b) => b.textContent === 'Split view').click());
  await app.waitFor(async () => (await layout(app)).length === 2, { what: 'two views' });
  await app.driver.actions().contextClick(await find(app, '[role="tab"][aria-label$="/rich.md"]')).perform();
  await find(app, '[data-ctx-menu]');
  await painted(app);
  await app.screenshot('dark-split-menu');
  await app.driver.actions().sendKeys(Key.ESCAPE).move({ origin: await find(app, '[data-win-btn="maximize"]') }).perform();
  await app.waitFor(() => app.exec(() => !!document.querySelector('.tip')), { what: 'the tooltip' });
  await painted(app);
  await app.screenshot('dark-tooltip');
});
