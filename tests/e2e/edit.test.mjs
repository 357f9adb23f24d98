// Block editing in the real app: edits written back into the Markdown source, compared byte for byte.
//
// Each edited document is compared twice: its rendering with that of a second file holding the expected text, opened
// in the same window (every block carries its source offsets, so the two are equal exactly when the sources are),
// and, once saved, the file's bytes with the expected text.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchWith, showDoc, unlock } from './documents.mjs';

const T = { timeout: 240_000 };

const isDirty = (app) => app.exec(() => !!document.querySelector('[data-tab][aria-selected="true"] [data-tab-dirty]'));

/** Clicks a block of the shown document and waits for its session. */
async function editBlock(app, selector) {
  const el = await app.driver.findElement(By.css(`article.doc ${selector}`));
  await el.click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: `a session on ${selector}` });
}

const LONG_CODE = Array.from({ length: 2500 }, (_, i) => `let v${i} = ${i}; // a line of a long block\n`).join('');

const keys = (app, ...sequence) => app.driver.actions().sendKeys(...sequence).perform();
const chord = (app, modifier, key) => app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();

test('a click on a locked document flashes the lock and writes nothing', T, async (t) => {
  const source = 'Locked \\*text\\* &amp; more\n';
  const app = await launchWith(t, { 'locked.md': source });
  const before = await showDoc(app, 'locked.md');
  // The flash lasts 2.3 s: watched from inside the page.
  const flash = await app.watch(() => document.querySelector('[data-lock-btn]')?.hasAttribute('data-lock-flash'));
  await app.driver.findElement(By.css('article.doc p[data-pos]')).click();
  await app.waitFor(flash, { what: 'the lock refusal flash' });
  assert.equal(await app.exec(() => document.querySelector('.editing')), null);
  assert.equal(await isDirty(app), false);
  assert.equal(await showDoc(app, 'locked.md'), before);
  const file = path.join(app.dirs.docs, 'locked.md');
  const stamp = fs.statSync(file).mtimeMs;
  await chord(app, Key.CONTROL, 's');
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(fs.readFileSync(file, 'utf8'), source);
  assert.equal(fs.statSync(file).mtimeMs, stamp);
});

test('edits land in the source exactly, and only where they belong', T, async (t) => {
  const cases = [
    {
      name: 'escapes',
      source: 'Escapes \\*a\\* and &amp; and 1\\. x\n\nNext &lt;b&gt;\n',
      expected: 'Escapes \\*a\\* and &amp; and 1\\. x word\n\nNext &lt;b&gt;\n',
      edit: async (app) => {
        await editBlock(app, 'p[data-pos]');
        await keys(app, Key.END, ' word');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'crlf',
      source: 'Title\r\n=====\r\n\r\n> Quote\r\n',
      expected: 'Title\r\n=====\r\n\r\n> Quote\\\r\n> more\r\n',
      edit: async (app) => {
        await editBlock(app, 'blockquote p[data-pos]');
        await keys(app, Key.END);
        await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
        await keys(app, 'more');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'cell',
      source: '| a | b |\n| --- | --- |\n| x \\| y | z |\n',
      expected: '| a | b |\n| --- | --- |\n| x \\| y w | z |\n',
      edit: async (app) => {
        await editBlock(app, 'td[data-cellpos]');
        await keys(app, Key.END, ' w', Key.ENTER);
      },
    },
    {
      name: 'code',
      source: 'Text\n\n```js\nlet a\n```\n',
      expected: 'Text\n\n```js\nlet a\nlet b\n```\n',
      edit: async (app) => {
        await editBlock(app, 'code[data-codepos]');
        // The caret ends up at the end of the last visible line, before the block's final line feed.
        await chord(app, Key.CONTROL, Key.END);
        await keys(app, Key.ENTER, 'let b');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      // Shown in parts laid out apart; edited as one text.
      name: 'long-code',
      source: `Text\n\n\`\`\`js\n${LONG_CODE}\`\`\`\n`,
      expected: `Text\n\n\`\`\`js\n${LONG_CODE}let b\n\`\`\`\n`,
      edit: async (app) => {
        assert.ok(await app.exec(() => document.querySelectorAll('article.doc code .code-part').length > 1));
        await editBlock(app, 'code[data-codepos]');
        await chord(app, Key.CONTROL, Key.END);
        await keys(app, Key.ENTER, 'let b');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'html',
      source: '<div>\nraw\n</div>\n\nAfter\n',
      expected: '<div>\nraw text\n</div>\n\nAfter\n',
      edit: async (app) => {
        await app.driver.findElement(By.css('article.doc [data-htmlpos]')).click();
        await app.waitFor(() => app.exec(() => document.activeElement?.matches('pre.html-edit')), { what: 'the HTML editor' });
        await app.exec(() => {
          const pre = document.querySelector('pre.html-edit');
          const text = pre.firstChild;
          const range = document.createRange();
          range.setStart(text, text.nodeValue.indexOf('raw') + 3);
          range.collapse(true);
          getSelection().removeAllRanges();
          getSelection().addRange(range);
        });
        await keys(app, ' text');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'mark',
      source: '\uFEFF[a]: /u\n\nFirst [a]\n',
      expected: '\uFEFF[a]: /u\n\nFirst [a] word\n',
      edit: async (app) => {
        await editBlock(app, 'p[data-pos]');
        await keys(app, Key.END, ' word');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'elements',
      source: '<p align="center">one</p>\n<p align="center">two</p>\n\nAfter\n',
      expected: '<p align="center">one</p>\n<p align="center">two more</p>\n\nAfter\n',
      edit: async (app) => {
        await app.driver.findElements(By.css('article.doc [data-htmlpos]')).then((found) => found[1].click());
        await app.waitFor(() => app.exec(() => document.activeElement?.matches('pre.html-edit')), { what: 'the HTML editor' });
        // The second element of the block is edited alone.
        assert.equal(await app.exec(() => document.querySelector('pre.html-edit').textContent), '<p align="center">two</p>');
        await app.exec(() => {
          const text = document.querySelector('pre.html-edit').firstChild;
          const range = document.createRange();
          range.setStart(text, text.nodeValue.indexOf('two') + 3);
          range.collapse(true);
          getSelection().removeAllRanges();
          getSelection().addRange(range);
        });
        await keys(app, ' more');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      // The edited element matches the block that stays equal: only a new element shows it.
      name: 'equal',
      source: 'Same.\n\nSame.\n\nEnd.\n',
      expected: 'Same. More\n\nSame.\n\nEnd.\n',
      edit: async (app) => {
        await editBlock(app, 'p[data-pos]');
        await keys(app, Key.END, ' More');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      // Each commit after the first meets blocks that the commits before it moved.
      name: 'moved',
      source: 'First.\n\n> Quoted.\n\n| a | b |\n| --- | --- |\n| x | z |\n\n```js\nlet a\n```\n',
      expected: 'First, now longer\\\nover two lines.\n\n> Quoted too.\n\n| a | b |\n| --- | --- |\n| x w | z |\n\n```js\nlet a\nlet b\n```\n',
      edit: async (app) => {
        await editBlock(app, 'p[data-pos]');
        await keys(app, Key.END, Key.BACK_SPACE, ', now longer');
        await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
        await keys(app, 'over two lines.');
        await chord(app, Key.CONTROL, Key.ENTER);
        await editBlock(app, 'blockquote p[data-pos]');
        await keys(app, Key.END, Key.BACK_SPACE, ' too.');
        await chord(app, Key.CONTROL, Key.ENTER);
        await editBlock(app, 'td[data-cellpos]');
        await keys(app, Key.END, ' w', Key.ENTER);
        await editBlock(app, 'code[data-codepos]');
        await chord(app, Key.CONTROL, Key.END);
        await keys(app, Key.ENTER, 'let b');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'untouched',
      source: '# Closing ##\n\nHard\\\nbreak &copy; \\_x\\_\n',
      expected: '# Closing ##\n\nHard\\\nbreak &copy; \\_x\\_\n',
      edit: async (app) => {
        await editBlock(app, 'h1[data-pos]');
        await editBlock(app, 'p[data-pos]');
        // The empty part of the scroll area, below the document.
        await app.driver.findElement(By.css('.doc-scroll')).click();
      },
    },
  ];
  const files = {};
  for (const c of cases) {
    files[`${c.name}.md`] = c.source;
    files[`${c.name}.expected.md`] = c.expected;
  }
  files['escapes.original.md'] = cases[0].source;
  const app = await launchWith(t, files);
  const original = await showDoc(app, 'escapes.original.md');
  for (const c of cases) {
    const expected = await showDoc(app, `${c.name}.expected.md`);
    await showDoc(app, `${c.name}.md`);
    await unlock(app);
    await c.edit(app);
    assert.equal(await showDoc(app, `${c.name}.md`), expected, c.name);
    assert.equal(await isDirty(app), c.source !== c.expected, `${c.name}: dirty`);
    // Saved, the file holds exactly the expected bytes.
    await chord(app, Key.CONTROL, 's');
    const file = path.join(app.dirs.docs, `${c.name}.md`);
    await app.waitFor(async () => fs.readFileSync(file, 'utf8') === c.expected && !(await isDirty(app)), { what: `${c.name}.md saved` }).catch(() => {});
    assert.equal(fs.readFileSync(file, 'utf8'), c.expected, `${c.name}: the saved file`);
  }

  // A tag outside the whitelist is refused: the session stays, the source does not change; Escape drops it.
  const before = await showDoc(app, 'escapes.md');
  await editBlock(app, 'p[data-pos]');
  await keys(app, Key.END, ' <script>');
  // The hint stays 1.8 s: watched from inside the page.
  const hint = await app.watch(() => document.querySelector('[data-hint]')?.textContent?.includes('<script>'));
  await chord(app, Key.CONTROL, Key.ENTER);
  await app.waitFor(hint, { what: 'the refusal hint' });
  assert.equal(await app.exec(() => !!document.querySelector('article.doc .editing')), true);
  await keys(app, Key.ESCAPE);
  assert.equal(await showDoc(app, 'escapes.md'), before);

  // Undo brings the text before the edit back, redo the edit.
  await chord(app, Key.CONTROL, 'z');
  assert.equal(await showDoc(app, 'escapes.md'), original);
  await chord(app, Key.CONTROL, 'y');
  assert.equal(await showDoc(app, 'escapes.md'), before);
});
