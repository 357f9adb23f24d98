// Pasted images in the real app: a PNG put on the X clipboard by another program (xclip) is pasted with Ctrl+V into
// the edited block, stored as a numbered file where the document's choice says, and linked from the Markdown.
//
// Checked here first: WebKitGTK gives the paste event of such an image neither a file nor an item type; the page
// reads it from the system clipboard (navigator.clipboard.read) while it handles the paste.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launch, tinyPng } from './harness.mjs';
import { showDoc, unlock } from './documents.mjs';
import { clipboardPng, solidPng } from './clipboard.mjs';

const T = { timeout: 240_000 };

const chord = (app, modifier, key) => app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
const paste = (app) => chord(app, Key.CONTROL, 'v');

/** Clicks a block of the shown document and puts the caret at its end. */
async function editAtEnd(app, selector) {
  await app.driver.findElement(By.css(`article.doc ${selector}`)).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: `a session on ${selector}` });
  await app.exec(() => {
    const range = document.createRange();
    range.selectNodeContents(document.activeElement);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
}

/** Commits the edit, saves, and answers the file's text. */
async function commitAndRead(app, file) {
  await chord(app, Key.CONTROL, Key.ENTER);
  await app.waitFor(() => app.exec(() => !document.querySelector('.editing')), { what: 'the edit committed' });
  await chord(app, Key.CONTROL, 's');
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-tab][aria-selected="true"] [data-tab-dirty]')), { what: 'saved' });
  return fs.readFileSync(file, 'utf8');
}

const dialogShown = (app) => app.exec(() => !!document.querySelector('[data-doc-settings]'));
const waitDialog = (app, shown = true) => app.waitFor(async () => (await dialogShown(app)) === shown, { what: shown ? 'the dialog' : 'no dialog' });
/** Waits until the dialog and its shade have ended their opening animations (for a screenshot of it). */
const dialogStill = (app) =>
  app.waitFor(
    () =>
      app.exec(() =>
        [...document.querySelectorAll('[data-doc-settings], [data-slot="dialog-overlay"]')].every((el) =>
          el.getAnimations().every((a) => a.playState === 'finished'),
        ),
      ),
    { what: 'the dialog standing still' },
  );
/** Clicks in the dialog once it stands still: a click during its opening animation can end on the shade. */
const clickIn = async (app, selector) => {
  await dialogStill(app);
  await (await app.driver.findElement(By.css(`[data-doc-settings] ${selector}`))).click();
};
const readJson = (file) => (fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {});
const imgCount = (app, selector) => app.exec((s) => document.querySelectorAll(s).length, selector);

async function launchOn(t, files, settings = {}, documents = null) {
  const app = await launch(t, {
    files,
    prepare: async (dirs) => {
      const folder = path.join(dirs.config, 'LorvexMD');
      fs.mkdirSync(folder, { recursive: true });
      fs.writeFileSync(path.join(folder, 'settings.json'), JSON.stringify({ lang: 'en', privacy: { usage: false, autoError: false }, ...settings }));
      if (documents) fs.writeFileSync(path.join(folder, 'documents.json'), JSON.stringify(documents(dirs)));
    },
  });
  await app.window('index.html');
  await app.waitFor(() => app.exec((n) => document.querySelectorAll('[data-tab]').length === n, Object.keys(files).length), { what: 'documents open' });
  return app;
}

for (const theme of ['light', 'dark']) {
  test(`first paste (${theme}): Cancel does nothing; OK on the rules with none set stores the choice and links $HOME/Lorvex/pict`, T, async (t) => {
    const app = await launchOn(t, { 'a.md': 'Text\n' }, { theme });
    const doc = path.join(app.dirs.docs, 'a.md');
    const documents = path.join(app.dirs.config, 'LorvexMD', 'documents.json');
    const pict = path.join(app.dirs.home, 'Lorvex', 'pict');
    await showDoc(app, 'a.md');
    await unlock(app);
    await editAtEnd(app, 'p');
    clipboardPng(app, tinyPng);

    await paste(app);
    await waitDialog(app);
    assert.deepEqual(await app.exec(() => [...document.querySelectorAll('.dset-row[data-on]')].map((r) => r.dataset.mode)), ['rule']);
    assert.equal(await app.exec(() => document.querySelector('[data-dset-ok]').disabled), false);
    await dialogStill(app);
    await app.screenshot(`first-paste-${theme}`);
    await clickIn(app, '[data-dset-cancel]');
    await waitDialog(app, false);
    assert.equal(fs.existsSync(pict), false);
    assert.equal(readJson(documents)[doc], undefined);
    // The edit goes on, with the caret back in its block.
    await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'the edit going on' });
    // Escape or a press outside the dialog cancel it too, and do not end the edit under it.
    await paste(app);
    await waitDialog(app);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitDialog(app, false);
    await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'the edit going on' });
    await paste(app);
    await waitDialog(app);
    await app.driver.actions().move({ x: 60, y: 700 }).click().perform();
    await waitDialog(app, false);
    await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'the edit going on' });
    assert.equal(fs.existsSync(pict), false);

    await paste(app);
    await waitDialog(app);
    await clickIn(app, '[data-dset-ok]');
    await app.waitFor(() => imgCount(app, 'article.doc p img'), { what: 'the image in the block' });
    const [name] = fs.readdirSync(pict);
    assert.match(name, /^\d{8}-\d{6}-01\.png$/);
    assert.deepEqual(fs.readFileSync(path.join(pict, name)), tinyPng);
    assert.deepEqual(readJson(documents)[doc], { imageSave: { mode: 'rule', dir: '' } });
    assert.equal(await commitAndRead(app, doc), `Text![](${pict}/${name})\n`);

    // The document settings show the stored choice; the second paste does not ask.
    await (await app.driver.findElement(By.css('[data-docset-btn]'))).click();
    await waitDialog(app);
    assert.deepEqual(await app.exec(() => [...document.querySelectorAll('.dset-row[data-on]')].map((r) => r.dataset.mode)), ['rule']);
    await dialogStill(app);
    await app.screenshot(`doc-settings-${theme}`);
    await clickIn(app, '[data-slot="dialog-close"]');
    await waitDialog(app, false);
    await editAtEnd(app, 'p');
    await paste(app);
    await app.waitFor(async () => (await imgCount(app, 'article.doc p img')) === 2, { what: 'the second image' });
    assert.equal(await dialogShown(app), false);
  });
}

test('mode "same": files beside the document, byte-identical, linked relatively; the width cap; quick pastes; a table cell', T, async (t) => {
  const files = { 'b.md': 'Para\n\n| h |\n| - |\n| c |\n\n```\ncode\n```\n' };
  const app = await launchOn(t, files, {}, (dirs) => ({ [path.join(dirs.docs, 'b.md')]: { imageSave: { mode: 'same', dir: '' } } }));
  const doc = path.join(app.dirs.docs, 'b.md');
  const pict = path.join(app.dirs.docs, 'pict');
  await showDoc(app, 'b.md');
  await unlock(app);
  await editAtEnd(app, 'p');
  const wide = solidPng(1200, 20);
  const narrow = solidPng(800, 20, '#d9904a');
  clipboardPng(app, wide);
  await paste(app);
  await app.waitFor(() => imgCount(app, 'article.doc p img'), { what: 'the wide image' });
  clipboardPng(app, narrow);
  // Two pastes at once: both are stored, neither over the other.
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').sendKeys('v').keyUp(Key.CONTROL).perform();
  await app.waitFor(async () => (await imgCount(app, 'article.doc p img')) === 3, { what: 'three images' });
  const source = await commitAndRead(app, doc);
  const links = [...source.matchAll(/pict\/(\d{8}-\d{6}-\d\d\.png)/g)].map((m) => m[1]);
  assert.equal(links.length, 3, source);
  assert.equal(new Set(links).size, 3, source);
  assert.deepEqual(fs.readdirSync(pict).sort(), [...links].sort());
  // Names of the same second take the next number, in paste order.
  for (let i = 1; i < 3; i++) if (links[i].slice(0, 15) === links[i - 1].slice(0, 15)) assert.ok(links[i] > links[i - 1], links.join());
  assert.equal(source, `Para<img src="pict/${links[0]}" width="960">![](pict/${links[1]})![](pict/${links[2]})\n\n| h |\n| - |\n| c |\n\n\`\`\`\ncode\n\`\`\`\n`);
  assert.deepEqual(fs.readFileSync(path.join(pict, links[0])), wide);
  assert.deepEqual(fs.readFileSync(path.join(pict, links[2])), narrow);

  await editAtEnd(app, 'td');
  await paste(app);
  await app.waitFor(() => imgCount(app, 'article.doc td img'), { what: 'the image in the cell' });
  const cell = (await commitAndRead(app, doc)).split('\n')[4];
  assert.match(cell, /^\| c!\[\]\(pict\/\d{8}-\d{6}-\d\d\.png\) \|$/);

  // A code block refuses the image with its hint (the hint stays 1.8 s: watched from inside the page).
  await app.driver.findElement(By.css('article.doc code[data-codepos]')).click();
  await app.waitFor(() => app.exec(() => !!document.querySelector('.editing')), { what: 'the code edit' });
  const hint = await app.watch(() => document.querySelector('[data-hint]')?.textContent);
  await paste(app);
  assert.equal(await app.waitFor(hint, { what: 'the hint' }), 'Images cannot be pasted into a code block');
  assert.equal(fs.readdirSync(pict).length, 4);
});

test('a locked document flashes the lock; a custom folder chosen in the dialog is stored; an unwritable one and odd names', T, async (t) => {
  const app = await launchOn(t, { 'c.md': 'Text\n' });
  const doc = path.join(app.dirs.docs, 'c.md');
  const documents = path.join(app.dirs.config, 'LorvexMD', 'documents.json');
  await showDoc(app, 'c.md');
  clipboardPng(app, tinyPng);

  const flash = await app.watch(() => document.querySelector('[data-lock-btn]')?.hasAttribute('data-lock-flash'));
  await app.driver.findElement(By.css('article.doc p')).click();
  await paste(app);
  await app.waitFor(flash, { what: 'the lock flash' });

  // Custom through the folder dialog: a file where the folder should be cannot take images.
  await unlock(app);
  const blocked = path.join(app.dirs.root, 'not-a-folder');
  fs.writeFileSync(blocked, '');
  await (await app.driver.findElement(By.css('[data-docset-btn]'))).click();
  await waitDialog(app);
  await app.pushDialog({ paths: [blocked] });
  await clickIn(app, '[data-mode="custom"]');
  await app.waitFor(async () => readJson(documents)[doc]?.imageSave?.dir === blocked, { what: 'the custom folder stored' });
  assert.deepEqual(readJson(documents)[doc], { imageSave: { mode: 'custom', dir: blocked } });
  const odd = path.join(app.dirs.root, 'Bilder #1 100% ü');
  await app.pushDialog({ paths: [odd] });
  await clickIn(app, '[data-choose-folder]');
  await app.waitFor(async () => readJson(documents)[doc]?.imageSave?.dir === odd, { what: 'the second folder stored' });
  const log = await app.dialogLog();
  assert.equal(log.at(-1).defaultPath, blocked);
  // The unwritable folder, chosen again.
  await app.pushDialog({ paths: [blocked] });
  await clickIn(app, '[data-choose-folder]');
  await app.waitFor(async () => readJson(documents)[doc]?.imageSave?.dir === blocked, { what: 'the blocked folder again' });
  await clickIn(app, '[data-slot="dialog-close"]');
  await waitDialog(app, false);

  await editAtEnd(app, 'p');
  await paste(app);
  const notice = await app.waitFor(
    () => app.exec(() => [...document.querySelectorAll('[data-ext-notice]')].map((n) => `${n.querySelector('.notice-t')?.textContent}|${n.querySelector('.notice-s')?.textContent}`)[0]),
    { what: 'the failure notice' },
  );
  assert.match(notice, new RegExp(`^Could not save the image\\|${blocked}: .+ \\(os error \\d+\\)$`));
  assert.equal(await imgCount(app, 'article.doc p img'), 0);

  // A folder with a blank, "#", "%" and a non-ASCII letter: the link finds the file again.
  await chord(app, Key.CONTROL, Key.ENTER);
  await (await app.driver.findElement(By.css('[data-docset-btn]'))).click();
  await waitDialog(app);
  await app.pushDialog({ paths: [odd] });
  await clickIn(app, '[data-choose-folder]');
  await app.waitFor(async () => readJson(documents)[doc]?.imageSave?.dir === odd, { what: 'the odd folder' });
  await clickIn(app, '[data-slot="dialog-close"]');
  await waitDialog(app, false);
  await editAtEnd(app, 'p');
  await paste(app);
  await app.waitFor(() => imgCount(app, 'article.doc p img'), { what: 'the image' });
  const [name] = fs.readdirSync(odd);
  assert.equal(await commitAndRead(app, doc), `Text![](<../Bilder #1 100%25 ü/${name}>)\n`);
  const shown = await app.waitFor(
    () => app.exec(() => {
      const img = document.querySelector('article.doc p img');
      return img?.complete && img.naturalWidth > 0 ? img.naturalWidth : null;
    }),
    { what: 'the rendered image loaded' },
  );
  assert.equal(shown, 3);
});
