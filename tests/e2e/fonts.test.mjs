// The Fonts page end to end: a real font file added through the dialog shows its real family, chosen for Body and
// saved it sets the main window's paragraphs, and removing it deletes file and entry (both survive Cancel).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { answeredProfile, launch } from './harness.mjs';

const T = { timeout: 300_000 };
const DEJAVU_BOLD = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';

async function find(app, selector) {
  return app.waitFor(() => app.driver.findElements({ css: selector }).then((l) => l[0]), { what: selector });
}
const click = async (app, selector) => (await find(app, selector)).click();
const settingsGone = (app) =>
  app.waitFor(async () => !(await app.windows()).some((w) => w.url.includes('settings.html')), { what: 'settings closed' });
const fontsJson = (app) => {
  const file = path.join(app.configDir, 'fonts.json');
  return fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : null;
};
const frames = (app) => app.exec(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

test('Add font reads the real family; chosen for Body it shapes the paragraphs; removing it deletes file and entry', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile({ theme: 'light' }), files: { 'a.md': '# Title\n\nA paragraph of text.\n' } });
  const main = await app.window('index.html');
  await find(app, 'article.doc p');

  await app.invoke('open_settings', { category: 'font' });
  await app.window('settings.html#font');
  await find(app, '[data-set-row="font-ui"]');
  await app.pushDialog({ paths: [DEJAVU_BOLD] });
  await click(app, '[data-set-row="fontAdd"]');
  await find(app, '[data-set-row="fam0"]');
  const texts = (selector) => app.exec((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), selector);
  assert.deepEqual(await texts('[data-set-row="fam0"] .set-ltext, [data-set-row="fam0"] .set-mono'), ['DejaVu Sans', 'Bold']);
  const [entry] = fontsJson(app);
  assert.deepEqual(Object.keys(entry), ['file', 'family', 'weight', 'style', 'variable']);
  assert.deepEqual({ ...entry, file: undefined }, { file: undefined, family: 'DejaVu Sans', weight: 700, style: 'normal', variable: false });
  const stored = path.join(app.configDir, 'fonts', entry.file);
  assert.ok(fs.existsSync(stored), 'the file was copied');

  // Body: the list shows the added family in its group; pick it, save.
  await click(app, '[data-font="doc"]');
  await find(app, '.set-veil .set-ddopt[data-v="DejaVu Sans"]');
  assert.equal((await texts('.set-ddgrp'))[0], 'Added fonts');
  for (const mode of ['light', 'dark']) {
    await app.exec((m) => document.documentElement.setAttribute('data-theme', m), mode);
    await frames(app);
    await app.screenshot(`fonts-dropdown-${mode}`);
  }
  await app.exec(() => document.documentElement.setAttribute('data-theme', 'light'));
  await click(app, '.set-veil .set-ddopt[data-v="DejaVu Sans"]');
  assert.deepEqual(await texts('[data-font="doc"]'), ['DejaVu Sans']);
  await click(app, '[data-set-save]');
  await settingsGone(app);

  await app.driver.switchTo().window(main);
  await app.waitFor(
    async () => (await app.exec(() => getComputedStyle(document.querySelector('article.doc p')).fontFamily)).includes('DejaVu Sans'),
    { what: 'paragraphs in DejaVu Sans' },
  );

  // Remove the family: file and entry go at once; the cleared slot is a draft change that Cancel drops.
  await app.invoke('open_settings', { category: 'font' });
  await app.window('settings.html#font');
  await click(app, '[data-set-row="fam0"] [data-remove-font]');
  await app.waitFor(async () => fontsJson(app)?.length === 0, { what: 'the entry removed' });
  assert.equal(fs.existsSync(stored), false, 'the file was deleted');
  await app.waitFor(async () => (await texts('[data-font="doc"]'))[0] === 'System default', { what: 'the slot cleared in the draft' });
  await app.pushDialog({ confirmed: true });
  await click(app, '[data-set-cancel]');
  await settingsGone(app);
  assert.deepEqual(fontsJson(app), []);
  const saved = JSON.parse(fs.readFileSync(path.join(app.configDir, 'settings.json'), 'utf8'));
  assert.equal(saved.fonts.doc, 'DejaVu Sans');
});
