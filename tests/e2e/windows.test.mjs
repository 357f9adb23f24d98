// Tabs and files between windows in the real app: tabs dropped from one main window onto another, "New window" and
// Ctrl+Shift+N, moves that nobody takes, requests from the wrong window, and the drop overlay over one and three views.
//
// Tab drops are dispatched in the receiving page with the drag data a real drag carries (`application/x-lorvex-tab`);
// the overlay gets the host's drag events through the same event bus the host uses.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { launchWith, showDoc, unlock } from './documents.mjs';
import { rootDir, tinyPng } from './harness.mjs';

const T = { timeout: 240_000 };

/** The tab names of every view of the current window, and each view's active tab. */
const layout = (app) =>
  app.exec(() =>
    [...document.querySelectorAll('[data-view-col]')].map((col) => ({
      tabs: [...col.querySelectorAll('[role="tab"]')].map((el) => el.getAttribute('aria-label').split('/').pop()),
      active: col.querySelector('[role="tab"][aria-selected="true"]')?.getAttribute('aria-label').split('/').pop() ?? null,
    })),
  );

const chord = (app, ...keys) => {
  let a = app.driver.actions();
  for (const k of keys.slice(0, -1)) a = a.keyDown(k);
  a = a.sendKeys(keys.at(-1));
  for (const k of keys.slice(0, -1).reverse()) a = a.keyUp(k);
  return a.perform();
};

/** Drops tabs on an element of the current page as a drag from another window would. */
const dropTabs = (app, selector, paths) =>
  app.exec(
    (sel, list) => {
      const el = document.querySelector(sel);
      const data = new DataTransfer();
      data.setData('application/x-lorvex-tab', list.join('\n'));
      const r = el.getBoundingClientRect();
      for (const type of ['dragenter', 'dragover', 'drop']) {
        el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data, clientX: r.x + 20, clientY: r.y + 20 }));
      }
    },
    selector,
    paths,
  );

/** Sends an event from the current page to a window, as another page would. */
const emitTo = async (app, target, event, payload) => {
  const { status, value } = await app.shell('event.emit_to', { target, event, payload });
  assert.equal(status, 200, JSON.stringify(value));
};

const notices = (app) => app.exec(() => document.body.innerText);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

test('tabs dropped from another window arrive in group order, the edited one dirty with its undo', T, async (t) => {
  const app = await launchWith(t, { 'a.md': 'First text\n', 'b.md': '# B\n', 'c.md': '# C\n' });
  const [a, , c] = app.files;
  const main = await app.windowByLabel('main');
  // An open edit in a.md: it travels committed.
  await showDoc(app, 'a.md');
  await unlock(app);
  await (await app.driver.findElement(By.css('article.doc p'))).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'a session' });
  await app.driver.actions().sendKeys(Key.END, ' plus').perform();

  // Ctrl+Shift+N opens an empty main window.
  await app.exec(() => document.activeElement?.blur?.());
  await chord(app, Key.CONTROL, Key.SHIFT, 'n');
  const second = await app.windowByLabel('main-2');
  await app.waitFor(async () => (await layout(app)).length === 1, { what: 'the new window drawn' });
  assert.deepEqual(await layout(app), [{ tabs: [], active: null }]);

  await dropTabs(app, '[data-view-col] .doc-scroll', [a, c]);
  await app.waitFor(async () => (await layout(app))[0].tabs.length === 2, { what: 'both tabs in the second window' });
  assert.deepEqual(await layout(app), [{ tabs: ['a.md', 'c.md'], active: 'c.md' }]);
  await showDoc(app, 'a.md');
  assert.equal(await app.exec(() => document.querySelector('article.doc p').innerText), 'First text plus');
  assert.equal(await app.exec(() => !!document.querySelector('[data-tab][aria-selected="true"] [data-tab-dirty]')), true);
  // The rail comes with the document's view, a moment after the document.
  const lock = () => app.exec(() => document.querySelector('[data-lock-btn]')?.getAttribute('data-lock-state') ?? null);
  await app.waitFor(lock, { what: 'the lock button' });
  assert.equal(await lock(), 'unlocked');
  await chord(app, Key.CONTROL, 'z');
  await app.waitFor(() => app.exec(() => document.querySelector('article.doc p')?.innerText === 'First text'), { what: 'undo in the receiver' });

  await app.driver.switchTo().window(main);
  assert.deepEqual(await layout(app), [{ tabs: ['b.md'], active: 'b.md' }]);
  // The sender asked nothing about the unsaved text.
  assert.deepEqual(await app.dialogLog(), []);
  await app.driver.switchTo().window(second);
});

test('a real pointer drag carries a tab from one window\'s bar to another window', T, async (t) => {
  const app = await launchWith(t, { 'a.md': '# A\n', 'b.md': '# B\n' });
  const main = await app.windowByLabel('main');
  await chord(app, Key.CONTROL, Key.SHIFT, 'n');
  const second = await app.windowByLabel('main-2');
  await app.shell('window.set_position', { x: 900, y: 150 });
  await app.waitFor(async () => (await app.windowRect()).x === 900, { what: 'the second window moved' });
  const to = await app.windowRect();
  await app.driver.switchTo().window(main);
  const from = await app.windowRect();
  const grip = await app.exec(() => {
    const r = document.querySelector('[role="tab"][aria-label$="/b.md"]').getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  });
  const [sx, sy] = [from.x + Math.round(grip[0]), from.y + Math.round(grip[1])];
  // Pressing the tab raises the first window: the drop point lies where only the second one is.
  const [tx, ty] = [from.x + from.width + 80, to.y + 500];
  app.xdotool('mousemove', '--sync', sx, sy);
  app.xdotool('mousedown', 1);
  for (let i = 1; i <= 24; i++) {
    app.xdotool('mousemove', '--sync', Math.round(sx + ((tx - sx) * i) / 24), Math.round(sy + ((ty - sy) * i) / 24));
    await pause(40);
  }
  // A few moves inside the receiver, so that its page has answered the drag before the release.
  for (let i = 1; i <= 8; i++) {
    app.xdotool('mousemove', '--sync', tx + i * 3, ty + i);
    await pause(120);
  }
  app.xdotool('mouseup', 1);
  await app.driver.switchTo().window(second);
  await app.waitFor(async () => (await layout(app))[0].tabs.includes('b.md'), { what: 'b.md in the second window' });
  await app.driver.switchTo().window(main);
  assert.deepEqual(await layout(app), [{ tabs: ['a.md'], active: 'a.md' }]);
});

test('"New window" on two selected tabs moves both; the sender shows its next tab', T, async (t) => {
  const app = await launchWith(t, { 'a.md': '# A\n', 'b.md': '# B\n', 'c.md': '# C\n' });
  await app.windowByLabel('main');
  const tab = (name) => app.driver.findElement(By.css(`[role="tab"][aria-label$="/${name}"]`));
  await (await tab('b.md')).click();
  await app.driver.actions().keyDown(Key.CONTROL).click(await tab('b.md')).click(await tab('c.md')).keyUp(Key.CONTROL).perform();
  await app.driver.actions().contextClick(await tab('b.md')).perform();
  const item = await app.waitFor(async () => {
    for (const el of await app.driver.findElements(By.css('[data-ctx-menu] [data-ctx-item]'))) {
      if ((await app.exec((e) => e.textContent, el)).startsWith('New window')) return el;
    }
    return null;
  }, { what: 'the New window item' });
  await item.click();
  await app.waitFor(async () => (await layout(app))[0].tabs.length === 1, { what: 'the tabs gone from the sender' });
  assert.deepEqual(await layout(app), [{ tabs: ['a.md'], active: 'a.md' }]);
  await app.windowByLabel('main-2');
  await app.waitFor(async () => (await layout(app))[0].tabs.length === 2, { what: 'the tabs in the new window' });
  assert.deepEqual(await layout(app), [{ tabs: ['b.md', 'c.md'], active: 'c.md' }]);
});

test('a move nobody takes keeps the tab and says so; requests naming the settings window or none are ignored', T, async (t) => {
  const app = await launchWith(t, { 'a.md': '# A\n' });
  const [a] = app.files;
  await app.windowByLabel('main');
  for (const to of ['settings', 'main', 'overlay']) await emitTo(app, 'main', 'tab-move-request', { path: a, to, viewId: 1, toIndex: 0 });
  await emitTo(app, 'main', 'tab-move-request', { path: a, to: 'main-2', viewId: 'x', toIndex: 0 });
  await pause(1000);
  assert.deepEqual(await layout(app), [{ tabs: ['a.md'], active: 'a.md' }]);

  // A window that went away before it could answer: the emit is accepted, no receipt comes.
  await chord(app, Key.CONTROL, Key.SHIFT, 'n');
  const main = await app.windowByLabel('main');
  await app.windowByLabel('main-2');
  await app.shell('window.destroy').catch(() => undefined);
  await app.driver.switchTo().window(main);
  await app.waitFor(async () => !(await app.windows()).some((w) => w.handle !== main && /index\.html/.test(w.url)), { what: 'the second window gone' });
  const asked = Date.now();
  await emitTo(app, 'main', 'tab-move-request', { path: a, to: 'main-2', viewId: 1, toIndex: 0 });
  await app.waitFor(async () => (await notices(app)).includes('The tab stays here'), { what: 'the notice', timeout: 10_000 });
  assert.ok(Date.now() - asked >= 4500, `the sender waited ${Date.now() - asked} ms`);
  assert.deepEqual(await layout(app), [{ tabs: ['a.md'], active: 'a.md' }]);
});

test('the drop overlay: the veil over one view, frames over three (one hot, one off); dropped images and Markdown files land in the view under the pointer', T, async (t) => {
  const app = await launchWith(t, { 'a.md': '# A\n', 'b.md': '# B\n', 'c.md': '# C\n' });
  const dropped = path.join(app.dirs.docs, 'dropped file.md');
  fs.writeFileSync(dropped, '# Dropped\n');
  const main = await app.windowByLabel('main');
  const scale = await app.exec(() => window.devicePixelRatio);
  // A file drag entering the page shows the overlay with the zones.
  const fileDragEnter = () =>
    app.exec(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'x.png', { type: 'image/png' }));
      document.body.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: data }));
    });
  const overlayState = () =>
    app.exec(() => ({
      veil: getComputedStyle(document.getElementById('veil')).display !== 'none',
      zones: [...document.querySelectorAll('.zone')].map((z) => z.className),
    }));
  const visible = async () => (await app.shell('window.is_visible')).value;
  // The overlay's webview draws a shown state a few frames after it changed (it was hidden meanwhile).
  const painted = async () => {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await pause(700);
  };

  await fileDragEnter();
  const overlay = await app.windowByLabel('overlay');
  await app.waitFor(visible, { what: 'the overlay shown' });
  await emitTo(app, 'overlay', 'window:drag-enter', { paths: [dropped], position: { x: 100, y: 100 } });
  await app.waitFor(async () => (await overlayState()).veil, { what: 'the veil' });
  await painted();
  app.screenshotScreen('overlay-one-view');
  await emitTo(app, 'overlay', 'window:drag-leave', null);
  await app.waitFor(async () => !(await visible()), { what: 'the overlay hidden on leave' });

  // Three views: b.md and c.md split off; b.md unlocked (takes images), a.md and c.md locked.
  await app.driver.switchTo().window(main);
  for (const name of ['b.md', 'c.md']) {
    await app.driver.actions().contextClick(await app.driver.findElement(By.css(`[role="tab"][aria-label$="/${name}"]`))).perform();
    const split = await app.waitFor(async () => {
      for (const el of await app.driver.findElements(By.css('[data-ctx-menu] [data-ctx-item]'))) {
        if ((await app.exec((e) => e.textContent, el)).startsWith('Split view')) return el;
      }
      return null;
    }, { what: 'Split view' });
    await split.click();
  }
  await app.waitFor(async () => (await layout(app)).length === 3, { what: 'three views' });
  await app.exec(() => document.querySelectorAll('[data-view-col]')[1].querySelector('[data-lock-btn]').click());
  await app.waitFor(
    () => app.exec(() => document.querySelectorAll('[data-view-col]')[1].querySelector('[data-lock-btn]').getAttribute('data-lock-state') === 'unlocked'),
    { what: 'b.md unlocked' },
  );
  const cols = await app.exec(() => [...document.querySelectorAll('[data-view-col]')].map((c) => c.getBoundingClientRect().left + c.getBoundingClientRect().width / 2));
  await pause(350); // past the throttle of file drags entering the page
  await fileDragEnter();
  await app.driver.switchTo().window(overlay);
  await app.waitFor(visible, { what: 'the overlay shown again' });
  await emitTo(app, 'overlay', 'window:drag-enter', { paths: ['/pics/p.png'], position: { x: 5, y: 5 } });
  await emitTo(app, 'overlay', 'window:drag-over', { position: { x: Math.round(cols[1] * scale), y: 200 } });
  await app.waitFor(async () => (await overlayState()).zones.join('|') === 'zone off|zone hot|zone off', { what: 'b.md hot, the locked views off' });
  assert.equal((await overlayState()).veil, false);
  await painted();
  app.screenshotScreen('overlay-three-views');

  // An image dropped over b.md goes to its end as a paragraph; the overlay hides.
  const picture = path.join(app.dirs.docs, 'a pic.png');
  fs.writeFileSync(picture, tinyPng);
  await emitTo(app, 'overlay', 'window:drag-drop', { paths: [picture], position: { x: Math.round(cols[1] * scale), y: 300 } });
  await app.waitFor(async () => !(await visible()), { what: 'the overlay hidden on drop' });
  await app.driver.switchTo().window(main);
  await app.waitFor(
    () => app.exec(() => document.querySelectorAll('[data-view-col]')[1].querySelector('article.doc img')?.getAttribute('src')?.includes('a%20pic.png')),
    { what: 'the image in b.md' },
  );
  await pause(350);
  await fileDragEnter();
  await app.driver.switchTo().window(overlay);
  await app.waitFor(visible, { what: 'the overlay shown for the last drag' });

  // A Markdown file dropped beyond the right end goes to the last view.
  await emitTo(app, 'overlay', 'window:drag-enter', { paths: [dropped], position: { x: 5, y: 5 } });
  assert.equal((await overlayState()).zones.join('|'), 'zone|zone|zone');
  await emitTo(app, 'overlay', 'window:drag-drop', { paths: [dropped], position: { x: Math.round(cols[2] * scale) + 4000, y: 300 } });
  await app.waitFor(async () => !(await visible()), { what: 'the overlay hidden on drop' });
  await app.driver.switchTo().window(main);
  await app.waitFor(async () => (await layout(app))[2].tabs.includes('dropped file.md'), { what: 'the dropped file in the last view' });
  assert.deepEqual((await layout(app)).map((v) => v.tabs), [['a.md'], ['b.md'], ['c.md', 'dropped file.md']]);
});

test('a real desktop drop: files dragged from another program open in the view under the pointer', T, async (t) => {
  const app = await launchWith(t, { 'a.md': '# A\n' });
  const files = ['from desktop.md', 'second.MD', 'notes.txt'].map((name) => path.join(app.dirs.docs, name));
  for (const f of files) fs.writeFileSync(f, `# ${path.basename(f)}\n`);
  await app.windowByLabel('main');
  const r = await app.windowRect();
  const tool = path.join(rootDir, 'build/host/lorvex_drag_source');
  const [sx, sy] = [r.x + 40, r.y + r.height - 140];
  const source = spawn(tool, [String(sx), String(sy), ...files], { env: app.env, stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => source.kill());
  await new Promise((resolve, reject) => {
    source.stdout.on('data', (d) => String(d).includes('ready') && resolve());
    source.on('exit', (code) => reject(new Error(`drag source ended: ${code}`)));
  });
  await pause(500);
  const [tx, ty] = [r.x + Math.round(r.width / 2), r.y + Math.round(r.height / 2)];
  app.xdotool('mousemove', '--sync', sx + 50, sy + 30);
  app.xdotool('mousedown', 1);
  for (let i = 1; i <= 20; i++) {
    app.xdotool('mousemove', '--sync', Math.round(sx + 50 + ((tx - sx - 50) * i) / 20), Math.round(sy + 30 + ((ty - sy - 30) * i) / 20));
    await pause(40);
  }
  // The page sees the file drag and lays the overlay over itself; the drag then moves on over the overlay.
  const overlayShown = async () => {
    const main = await app.driver.getWindowHandle();
    await app.windowByLabel('overlay');
    const shown = (await app.shell('window.is_visible')).value;
    await app.driver.switchTo().window(main);
    return shown;
  };
  await app.waitFor(overlayShown, { what: 'the overlay over the window', timeout: 10_000 });
  for (let i = 1; i <= 6; i++) {
    app.xdotool('mousemove', '--sync', tx + i * 3, ty);
    await pause(60);
  }
  app.xdotool('mouseup', 1);
  await app.waitFor(async () => (await layout(app))[0].tabs.length === 3, { what: 'the dropped Markdown files open' });
  assert.deepEqual(await layout(app), [{ tabs: ['a.md', 'from desktop.md', 'second.MD'], active: 'second.MD' }]);
  assert.equal(await overlayShown(), false);
});
