// The settings window end to end: opened from the title bar over a shade, the draft previewed in the main window
// and taken back by Cancel, a save that merges only the changed keys beside another writer's, Export, a failed
// save that keeps the window, the About page and the detail-pane toggle, and screenshots of every page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { answeredProfile, launch } from './harness.mjs';

const T = { timeout: 300_000 };

const settingsFile = (app) => path.join(app.dirs.config, 'LorvexMD', 'settings.json');
const readSettings = (app) => JSON.parse(fs.readFileSync(settingsFile(app), 'utf8'));

async function find(app, selector) {
  return app.waitFor(() => app.driver.findElements({ css: selector }).then((l) => l[0]), { what: selector });
}
const click = async (app, selector) => (await find(app, selector)).click();

async function start(t, extra = {}) {
  const app = await launch(t, { prepare: answeredProfile(extra) });
  const main = await app.window('index.html');
  await find(app, 'header[data-titlebar]');
  return { app, main };
}

/** Opens the settings window from the main window and waits for its drawn dialog; answers its handle. */
async function openSettings(app, category) {
  if (category) await app.invoke('open_settings', { category });
  else await click(app, '[data-header-btn="settings"]');
  const handle = await app.window(category ? `settings.html#${category}` : 'settings.html');
  await find(app, '.set-dlg');
  return handle;
}

const settingsGone = (app) =>
  app.waitFor(async () => !(await app.windows()).some((w) => w.url.includes('settings.html')), { what: 'settings closed' });

const theme = (app) => app.exec(() => document.documentElement.getAttribute('data-theme'));

test('opened from the title bar over a shade; Dark previews in the main window and Cancel takes it back', T, async (t) => {
  const { app, main } = await start(t, { theme: 'light' });
  // The main window completes the short profile with its defaults once after start: compare against that.
  await app.waitFor(async () => 'doc' in readSettings(app), { what: "the main window's start-up write" });
  const before = fs.readFileSync(settingsFile(app), 'utf8');
  const t0 = Date.now();
  await openSettings(app);
  console.log(`settings window: title bar click to drawn dialog ${Date.now() - t0} ms`);

  await app.driver.switchTo().window(main);
  await find(app, '.set-shade');
  await app.window('settings.html');
  await click(app, '[data-set-row="theme"] [data-v="dark"]');
  await app.driver.switchTo().window(main);
  await app.waitFor(async () => (await theme(app)) === 'dark', { what: 'main window previews Dark' });
  assert.equal(fs.readFileSync(settingsFile(app), 'utf8'), before, 'a preview writes nothing');

  await app.window('settings.html');
  await app.pushDialog({ confirmed: true });
  await click(app, '[data-set-cancel]');
  await settingsGone(app);
  await app.driver.switchTo().window(main);
  await app.waitFor(async () => (await theme(app)) === 'light', { what: 'main window back to Light' });
  const asked = (await app.dialogLog()).filter((d) => d.kind !== 'message');
  assert.equal(asked.length, 1, 'a dirty Cancel asks once');
  assert.equal(fs.readFileSync(settingsFile(app), 'utf8'), before);
});

test('Export writes the saved preferences; Save merges French and a font size beside another writer’s key', T, async (t) => {
  const { app, main } = await start(t);
  const exported = path.join(app.dirs.docs, 'exported.json');
  await openSettings(app);
  await app.pushDialog({ paths: [exported] });
  await click(app, '[data-set-export]');
  await app.waitFor(async () => fs.existsSync(exported), { what: 'the export' });
  const text = fs.readFileSync(exported, 'utf8');
  const full = JSON.parse(text);
  assert.equal(text, JSON.stringify(full, null, 2));
  assert.equal(full.lang, 'en');
  await click(app, '[data-set-cancel]'); // clean: no question
  await settingsGone(app);

  // Start again from a complete file, so that only what the user changes differs.
  fs.writeFileSync(settingsFile(app), text);
  await app.driver.switchTo().window(main);
  await openSettings(app);
  await click(app, '[data-set-row="lang"] [data-v="fr"]');
  await click(app, '[data-set-cat="doc"]');
  const field = await find(app, '[data-set-row="doc-fontSize"] .set-numin');
  await field.clear();
  await field.sendKeys('18', Key.ENTER);
  // Another window writes meanwhile.
  fs.writeFileSync(settingsFile(app), JSON.stringify({ ...full, zoomHint: 3 }, null, 2));
  await click(app, '[data-set-save]');
  await settingsGone(app);

  const after = readSettings(app);
  const changed = Object.keys(after).filter((k) => JSON.stringify(after[k]) !== JSON.stringify(full[k]));
  assert.deepEqual(changed.sort(), ['doc', 'lang', 'zoomHint']);
  assert.equal(after.lang, 'fr');
  assert.equal(after.doc.fontSize, 18);
  assert.equal(after.zoomHint, 3);
  await app.driver.switchTo().window(main);
  await app.waitFor(async () => (await app.exec(() => document.documentElement.lang)) === 'fr', { what: 'main window in French' });
});

test('a save that cannot write shows the error and keeps the window and its draft', T, async (t) => {
  const { app } = await start(t, { theme: 'light' });
  await app.waitFor(async () => 'doc' in readSettings(app), { what: "the main window's start-up write" });
  await openSettings(app);
  await click(app, '[data-set-row="theme"] [data-v="dark"]');
  fs.rmSync(settingsFile(app));
  fs.mkdirSync(settingsFile(app));
  await app.pushDialog({ confirmed: true });
  await click(app, '[data-set-save]');
  const box = await app.waitFor(async () => (await app.dialogLog()).find((d) => d.kind === 'error' || d.kind === 'message'), {
    what: 'the error box',
  });
  assert.match(JSON.stringify(box), /Lorvex/);
  assert.ok((await app.windows()).some((w) => w.url.includes('settings.html')), 'the window stays');
  await app.window('settings.html');
  const on = await app.exec(() => document.querySelector('[data-set-row="theme"] [data-on]')?.getAttribute('data-v'));
  assert.equal(on, 'dark', 'the draft stays');
  assert.equal(await app.exec(() => document.querySelector('[data-set-save]').disabled), false);
});

test('#info opens About; the detail-pane toggle narrows the window; every page looked at', T, async (t) => {
  const { app, main } = await start(t, { theme: 'light' });
  await openSettings(app, 'info');
  assert.equal(await app.exec(() => document.querySelector('.set-pbtn[data-on]').dataset.setCat), 'info');
  await app.waitFor(async () => (await app.exec(() => document.querySelector('[data-version]').textContent)) === 'Lorvex 1.0.12 Beta', {
    what: 'the version line',
  });
  const width = async () => (await app.shell('window.inner_rect')).value.width;
  assert.equal(await width(), 969);
  await click(app, '[data-detail-toggle]');
  await app.waitFor(async () => (await width()) === 699, { what: 'narrowed by the pane' });
  assert.equal((await app.driver.findElements({ css: '.set-side' })).length, 0);
  await click(app, '[data-detail-toggle]');
  await app.waitFor(async () => (await width()) === 969, { what: 'back to 969' });
  await find(app, '.set-side');

  const shots = [];
  const shoot = async (name) => {
    await app.exec(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    shots.push(await app.screenshot(name));
  };
  for (const mode of ['light', 'dark']) {
    await click(app, '[data-set-cat="general"]');
    await click(app, `[data-set-row="theme"] [data-v="${mode}"]`);
    for (const cat of ['general', 'doc', 'font', 'image', 'skill', 'info']) {
      await click(app, `[data-set-cat="${cat}"]`);
      // Select the first row, so the detail pane shows something.
      const first = (await app.driver.findElements({ css: '.set-list .set-row .set-label' }))[0];
      if (first) await first.click();
      await shoot(`${mode}-${cat}`);
    }
  }
  for (const lang of ['fr', 'th']) {
    await click(app, '[data-set-cat="general"]');
    await click(app, `[data-set-row="lang"] [data-v="${lang}"]`);
    await shoot(`${lang}-general`);
    await click(app, '[data-set-cat="doc"]');
    await click(app, '[data-set-row="marker-h2"] .set-label');
    await shoot(`${lang}-doc`);
  }
  await click(app, '[data-set-cat="info"]');
  for (const view of ['license', 'thirdParty']) {
    await click(app, `[data-set-row="${view}"]`);
    await find(app, `[data-set-view="${view}"]`);
    await shoot(`legal-${view}`);
    await click(app, '[data-set-back]');
  }
  // Nothing overflows the window: every row and the footer stay inside 969 x 600.
  const outside = await app.exec(() =>
    [...document.querySelectorAll('.set-row, .set-footer button, .set-pbtn')]
      .map((e) => e.getBoundingClientRect())
      .filter((r) => r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5).length,
  );
  assert.equal(outside, 0);
  console.log(`screenshots: ${shots.length} in ${path.dirname(shots[0])}`);
  await app.pushDialog({ confirmed: true });
  await click(app, '[data-set-close]');
  await settingsGone(app);
  await app.driver.switchTo().window(main);
});
