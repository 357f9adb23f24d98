// Web links in the real app: the copy button after a link is painted before it was ever used, wakes in place under
// the pointer (the link's tip still shows), and is reached and used by the keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { By, Key } from 'selenium-webdriver';
import { launchWith } from './documents.mjs';

const T = { timeout: 120_000 };

/** How much the window's picture varies over an element's box (grey levels): a blank box is about 0, a drawn icon well above. */
async function ink(app, selector, name) {
  const file = app.artifact(name, 'png');
  fs.writeFileSync(file, await app.pagePicture());
  const { x, y, width, height, scale } = await app.exec((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
  }, selector);
  const crop = `${Math.round(width * scale)}x${Math.round(height * scale)}+${Math.round(x * scale)}+${Math.round(y * scale)}`;
  const r = spawnSync('convert', [file, '-crop', crop, '-colorspace', 'gray', '-format', '%[fx:standard_deviation]', 'info:'], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return Number(r.stdout);
}

const box = (app) => app.exec(() => JSON.stringify(document.querySelector('article.doc a + button').getBoundingClientRect()));
const awake = (app) => app.exec(() => !!document.querySelector('article.doc a + button svg'));

test('the copy button of a web link shows its icon before use, wakes in place and works from the keyboard', T, async (t) => {
  const app = await launchWith(t, { 'links.md': '# Links\n\nFirst [a link](https://example.com/page) in the text.\n\nLast line.\n' });
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc a + button')), { what: 'the document shown' });
  assert.equal(await awake(app), false, 'no icon element before use');
  const before = await box(app);
  // The document is in the page a moment before it is painted: wait for the icon to show.
  let light = 0;
  await app.waitFor(async () => (light = await ink(app, 'article.doc a + button', 'link-copy-light')) > 0.05, { what: 'the icon painted before use' });

  // The pointer comes over the link: the working button replaces the light one at the same place, looking alike.
  await app.driver.actions().move({ origin: await app.driver.findElement(By.css('article.doc a')) }).perform();
  await app.waitFor(() => awake(app), { what: 'the button awake' });
  assert.equal(await box(app), before);
  // The link's own hover tip still opens with its address.
  await app.waitFor(() => app.exec(() => document.querySelector('.tip-url')?.textContent === 'https://example.com/page'), {
    what: 'the tip of the link',
  });
  const live = await ink(app, 'article.doc a + button', 'link-copy-live');
  assert.ok(Math.abs(live - light) < light * 0.5, `the same icon (${light} before, ${live} after)`);

  // From the link, Tab reaches the button and Enter copies the address.
  await app.exec(() => document.querySelector('article.doc a').focus());
  await app.driver.actions().sendKeys(Key.TAB).perform();
  assert.equal(await app.exec(() => document.activeElement?.getAttribute('aria-label')), 'Copy URL');
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await app.waitFor(
    () => spawnSync('xclip', ['-selection', 'clipboard', '-o'], { env: app.env, encoding: 'utf8', timeout: 5000 }).stdout === 'https://example.com/page',
    { what: 'the address on the clipboard' },
  );
});

test('a copy button first reached by the keyboard keeps the focus as it wakes', T, async (t) => {
  const app = await launchWith(t, { 'links.md': 'See [one](https://example.com/1) and [two](https://example.com/2).\n' });
  await app.waitFor(() => app.exec(() => document.querySelectorAll('article.doc a + button').length === 2), { what: 'the document shown' });
  // Backwards from the second link: the first link's button is reached without passing its link.
  await app.exec(() => document.querySelectorAll('article.doc a')[1].focus());
  await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  await app.waitFor(() => app.exec(() => !!document.activeElement?.querySelector('svg')), { what: 'the focused button awake' });
  assert.equal(await app.exec(() => document.activeElement === document.querySelector('article.doc a + button')), true);
  await app.driver.actions().sendKeys(Key.SPACE).perform();
  await app.waitFor(
    () => spawnSync('xclip', ['-selection', 'clipboard', '-o'], { env: app.env, encoding: 'utf8', timeout: 5000 }).stdout === 'https://example.com/1',
    { what: 'the first address on the clipboard' },
  );
});
