// The format toolbar, the link popover and image sizes in the real app: every action is compared with the exact
// source it must save.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';
import { By, Key } from 'selenium-webdriver';
import { showDoc, unlock } from './documents.mjs';
import { answeredProfile, launch } from './harness.mjs';

const T = { timeout: 300_000 };

/** A plain PNG of a given size (one grey), so images have room for handles. */
function png(width, height) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head.set([8, 0, 0, 0, 0], 8);
  const rows = Buffer.alloc((width + 1) * height, 0x99);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', head), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}
const IMG = png(200, 100);

/** Starts the app on documents with the image beside them; every document open. */
async function start(t, docs, extra = {}) {
  const app = await launch(t, {
    files: docs,
    prepare: async (dirs) => {
      await answeredProfile(extra)(dirs);
      fs.writeFileSync(path.join(dirs.docs, 'img.png'), IMG);
    },
  });
  await app.window('index.html');
  const n = Object.keys(docs).length;
  await app.waitFor(() => app.exec((k) => document.querySelectorAll('[data-tab]').length === k, n), { what: 'every document open', timeout: 40_000 });
  return app;
}

const keys = (app, ...sequence) => app.driver.actions().sendKeys(...sequence).perform();
const chord = (app, modifier, key) => app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();

/** Selects the shown document's text from the start of one word to the end of another (each first found). */
const selectText = (app, from, to) =>
  app.exec(
    (a, b) => {
      const doc = document.querySelector('article.doc');
      const find = (word, after) => {
        const walker = document.createTreeWalker(doc, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const i = n.nodeValue.indexOf(word);
          if (i >= 0) return [n, i + (after ? word.length : 0)];
        }
        throw new Error(`${word} not found`);
      };
      getSelection().setBaseAndExtent(...find(a, false), ...find(b, true));
    },
    from,
    to,
  );

/** A screenshot once the page has painted what it shows now. */
async function shot(app, name) {
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return app.screenshot(name);
}

const toolbarKind = (app) => app.exec(() => document.querySelector('[data-format-toolbar]')?.getAttribute('data-format-toolbar') ?? null);

/** Selects text afresh and waits for the toolbar that selection gives (kind null: none). */
async function selectFor(app, from, to, kind) {
  await app.exec(() => getSelection().removeAllRanges());
  await app.waitFor(async () => (await toolbarKind(app)) === null, { what: 'no toolbar' });
  await selectText(app, from, to);
  if (kind) await app.waitFor(async () => (await toolbarKind(app)) === kind, { what: `the ${kind} toolbar` });
  else await new Promise((r) => setTimeout(r, 300));
  assert.equal(await toolbarKind(app), kind);
}

/** Chooses a block type in the toolbar's select (the webview's own menu of a select is not the page's to drive). */
async function chooseType(app, value) {
  await app.exec((v) => {
    const select = document.querySelector('[data-format-toolbar] select');
    select.focus();
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, v);
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

async function press(app, css) {
  const el = await app.waitFor(async () => (await app.driver.findElements(By.css(css)))[0], { what: css });
  await el.click();
}

/**
 * Clicks the middle of an element of the document as the pointer would. This webview gives the rectangles inside a
 * zoomed document in its own pixels, which the driver's click would miss: they are scaled to the window's here.
 */
async function clickDoc(app, el) {
  const [x, y] = await app.exec((e) => {
    const doc = e.closest('.doc');
    const zoom = Number.parseFloat(doc.style.zoom) || 1;
    const z = zoom / (doc.getBoundingClientRect().width / doc.offsetWidth);
    const r = e.getBoundingClientRect();
    return [Math.round((r.left + r.width / 2) * z), Math.round((r.top + r.height / 2) * z)];
  }, el);
  await app.driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
}

async function editBlock(app, selector) {
  await clickDoc(app, await app.driver.findElement(By.css(`article.doc ${selector}`)));
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: `a session on ${selector}` });
}

async function clickImage(app, n = 0) {
  const img = await app.waitFor(async () => (await app.driver.findElements(By.css('article.doc img')))[n], { what: 'the image' });
  await app.waitFor(() => app.exec((el) => el.complete && el.naturalWidth > 0, img), { what: 'the image loaded' });
  await clickDoc(app, img);
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-img-resizer] [data-img-width]')), { what: 'the resizer' });
}

async function typeWidth(app, width) {
  const field = await app.driver.findElement(By.css('[data-img-width]'));
  await field.click();
  await app.exec((el) => el.select(), field);
  await keys(app, String(width), Key.ENTER);
}

test('toolbar actions, links and image sizes land in the source exactly', T, async (t) => {
  const cases = [
    {
      name: 'bold-and-back',
      source: 'aa\n\nbb\n\ncc\n',
      expected: 'aa\n\nbb\n\ncc\n',
      act: async (app) => {
        await selectFor(app, 'aa', 'cc', 'multi');
        await press(app, '[data-fmt-btn="bold"]');
        await app.waitFor(() => app.exec(() => document.querySelectorAll('article.doc p > strong').length === 3), { what: 'three bold paragraphs' });
        // The blocks are selected again: the same button takes the style away.
        assert.equal(await app.exec(() => getSelection().toString().replace(/\s+/g, ' ')), 'aa bb cc');
        await app.waitFor(async () => (await toolbarKind(app)) === 'multi', { what: 'the toolbar again' });
        await press(app, '[data-fmt-btn="bold"]');
        await app.waitFor(() => app.exec(() => document.querySelectorAll('article.doc strong').length === 0), { what: 'no bold' });
      },
    },
    {
      name: 'mix',
      source: '**aa**\n\nbb\n\n*cc*\n',
      expected: '**aa**\n\n**bb**\n\n***cc***\n',
      act: async (app) => {
        await selectFor(app, 'aa', 'cc', 'multi');
        await press(app, '[data-fmt-btn="bold"]');
      },
    },
    {
      name: 'paragraph-and-item',
      source: 'aa\n\n- bb\n',
      expected: 'aa\n\n- bb\n',
      act: async (app) => {
        await selectFor(app, 'aa', 'bb', null);
      },
    },
    {
      name: 'numbered-after-4',
      source: '4. four\n\naa\n\nbb\n\ncc\n',
      expected: '4. four\n5. aa\n6. bb\n7. cc\n',
      act: async (app) => {
        await selectFor(app, 'aa', 'cc', 'multi');
        await chooseType(app, 'ol');
        await app.waitFor(() => app.exec(() => document.querySelectorAll('article.doc ol > li').length === 4), { what: 'four items' });
      },
    },
    {
      name: 'unlink',
      source: 'See [the site](https://a.example/x) now\n',
      expected: 'See the site now\n',
      act: async (app) => {
        await editBlock(app, 'p');
        await selectFor(app, 'site', 'site', 'block');
        await press(app, '[data-fmt-btn="link"]');
        const input = await app.driver.findElement(By.css('[data-link-popover] input'));
        assert.equal(await input.getAttribute('value'), 'https://a.example/x');
        await keys(app, Key.BACK_SPACE, Key.ENTER);
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'link-refused-then-taken',
      source: 'A word here\n',
      expected: 'A [word](<https://b.example/(x) y>) here\n',
      act: async (app) => {
        await editBlock(app, 'p');
        await selectFor(app, 'word', 'word', 'block');
        await press(app, '[data-fmt-btn="link"]');
        const hint = await app.watch(() => !!document.querySelector('[data-hint]'));
        await keys(app, 'javascript:alert(1)', Key.ENTER);
        await app.waitFor(hint, { what: 'the refusal hint' });
        assert.equal(await app.exec(() => !!document.querySelector('[data-link-popover]')), true, 'the popover stays');
        await app.exec(() => document.querySelector('[data-link-popover] input').select());
        await keys(app, 'https://b.example/(x) y', Key.ENTER);
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'inline-code',
      source: 'x <a & b> y\n',
      expected: 'x `<a & b>` y\n',
      act: async (app) => {
        await editBlock(app, 'p');
        await selectFor(app, '<a', 'b>', 'block');
        await press(app, '[data-fmt-btn="code"]');
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'image-300-and-back',
      source: 'Text ![i](img.png) more\n',
      expected: 'Text ![i](img.png) more\n',
      act: async (app) => {
        await clickImage(app);
        await typeWidth(app, 300);
        await app.waitFor(() => app.exec(() => document.querySelector('article.doc img')?.getAttribute('width') === '300'), { what: 'width 300' });
        // The picture loads anew at its new size and the resizer's frame and buttons move with it: press only once
        // they stand on it, or the click lands where the button was a moment before.
        await app.waitFor(
          () =>
            app.exec(() => {
              const img = document.querySelector('article.doc img');
              const frame = document.querySelector('[data-img-resizer] .img-frame');
              if (!img?.complete || !img.naturalWidth || !frame) return false;
              const [a, b] = [img.getBoundingClientRect(), frame.getBoundingClientRect()];
              return Math.abs(a.top - b.top) < 2 && Math.abs(a.height - b.height) < 2;
            }),
          { what: 'the image loaded, its frame on it' },
        );
        await press(app, '[data-img-original]');
        await app.waitFor(() => app.exec(() => !document.querySelector('article.doc img')?.hasAttribute('width')), { what: 'the natural size' });
      },
    },
    {
      name: 'image-before-heading',
      source: '![i](img.png)\n# Head\n',
      expected: '<img src="img.png" alt="i" width="120">\n\n# Head\n',
      act: async (app) => {
        await clickImage(app);
        await typeWidth(app, 120);
      },
    },
    {
      name: 'delete-paragraph-image',
      source: 'aa\n\n![i](img.png)\n\nbb\n',
      expected: 'aa\n\nbb\n',
      act: async (app) => {
        await clickImage(app);
        await keys(app, Key.DELETE);
      },
    },
    {
      name: 'delete-cell-image',
      source: '| a <!-- format=#,##0 --> | b |\n|---|---|\n| ![i](img.png) | x |\n| 1200 | y |\n',
      expected: '| a <!-- format=#,##0 --> | b |\n|---|---|\n|  | x |\n| 1200 | y |\n',
      act: async (app) => {
        await clickImage(app);
        await keys(app, Key.DELETE);
      },
    },
    {
      name: 'kbd-kept',
      source: 'Press <kbd>K</kbd> \\*now\\* ![i](img.png)\n',
      expected: 'Press <kbd>K</kbd> \\*now\\* <img src="img.png" alt="i" width="64">\n',
      act: async (app) => {
        await clickImage(app);
        await typeWidth(app, 64);
      },
    },
    {
      name: 'image-button',
      source: 'A word here\n',
      expected: 'A ![](img.png) here\n',
      act: async (app) => {
        await editBlock(app, 'p');
        await selectFor(app, 'word', 'word', 'block');
        await app.pushDialog({ paths: [path.join(app.dirs.docs, 'img.png')] });
        await press(app, '[data-fmt-btn="image"]');
        await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc .editing img')), { what: 'the image in the edit' });
        await chord(app, Key.CONTROL, Key.ENTER);
      },
    },
    {
      name: 'escape-twice',
      source: 'Some ![i](img.png) text\n',
      expected: 'Some ![i](img.png) text\n',
      act: async (app) => {
        await editBlock(app, 'p');
        await keys(app, Key.END, 'typed');
        await clickImage(app);
        await keys(app, Key.ESCAPE);
        await app.waitFor(() => app.exec(() => !document.querySelector('[data-img-resizer]')), { what: 'no image selected' });
        assert.equal(await app.exec(() => !!document.querySelector('article.doc .editing')), true, 'the edit stays');
        await keys(app, Key.ESCAPE);
        await app.waitFor(() => app.exec(() => !document.querySelector('article.doc .editing')), { what: 'the edit cancelled' });
      },
    },
  ];
  const files = {};
  for (const c of cases) files[`${c.name}.md`] = c.source;
  const app = await start(t, files);
  for (const c of cases) {
    await showDoc(app, `${c.name}.md`);
    await unlock(app);
    await c.act(app);
    await chord(app, Key.CONTROL, 's');
    const file = path.join(app.dirs.docs, `${c.name}.md`);
    await app.waitFor(() => fs.readFileSync(file, 'utf8') === c.expected, { what: `${c.name}.md saved`, timeout: 5000 }).catch(() => {});
    assert.equal(fs.readFileSync(file, 'utf8'), c.expected, c.name);
  }
});

test('a locked document drops the selected image and deletes nothing', T, async (t) => {
  const source = 'aa\n\n![i](img.png)\n';
  const app = await start(t, { 'doc.md': source });
  await showDoc(app, 'doc.md');
  await unlock(app);
  await clickImage(app);
  await app.exec(() => document.querySelector('[data-lock-btn]').click());
  await app.waitFor(() => app.exec(() => document.querySelector('[data-lock-btn]')?.getAttribute('data-lock-state') === 'locked'), { what: 'locked' });
  await app.waitFor(() => app.exec(() => !document.querySelector('[data-img-resizer]')), { what: 'the image selection dropped' });
  await keys(app, Key.DELETE);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await app.exec(() => document.querySelectorAll('article.doc img').length), 1);
  assert.equal(await app.exec(() => !!document.querySelector('[data-tab][aria-selected="true"] [data-tab-dirty]')), false);
});

test('a resize at zoom 1.5 is in document pixels; the toolbar and popover drawn in both themes', T, async (t) => {
  const shots = [];
  for (const theme of ['light', 'dark']) {
    const app = await launch(t, {
      files: { 'doc.md': 'First paragraph\n\nSecond ![i](img.png) paragraph\n\nThird one\n' },
      prepare: async (dirs) => {
        await answeredProfile({ theme })(dirs);
        const folder = path.join(dirs.config, 'LorvexMD');
        fs.writeFileSync(path.join(folder, 'documents.json'), JSON.stringify({ [path.join(dirs.docs, 'doc.md')]: { zoom: 1.5 } }));
        fs.writeFileSync(path.join(dirs.docs, 'img.png'), IMG);
      },
    });
    await app.window('index.html');
    await showDoc(app, 'doc.md');
    await unlock(app);
    await app.waitFor(() => app.exec(() => document.querySelector('article.doc').style.zoom === '1.5'), { what: 'zoom 1.5' });

    await selectFor(app, 'First', 'Third', 'multi');
    shots.push(await shot(app, `${theme}-toolbar-several`));
    await app.exec(() => getSelection().removeAllRanges());
    await app.waitFor(async () => (await toolbarKind(app)) === null, { what: 'no toolbar' });

    await editBlock(app, 'p');
    await selectFor(app, 'First', 'First', 'block');
    shots.push(await shot(app, `${theme}-toolbar-one`));
    await press(app, '[data-fmt-btn="link"]');
    await app.waitFor(() => app.exec(() => document.activeElement?.closest('[data-link-popover]') !== null), { what: 'the popover' });
    shots.push(await shot(app, `${theme}-link-popover`));
    await keys(app, Key.ESCAPE);
    await keys(app, Key.ESCAPE);

    await clickImage(app);
    const width0 = await app.exec(() => document.querySelector('article.doc img').offsetWidth);
    shots.push(await shot(app, `${theme}-resizer-zoom`));
    // The frame sits on the image as shown: the image's rectangle is in the zoomed document's pixels here.
    const [frame, img] = await app.exec(() =>
      ['.img-frame', 'article.doc img'].map((s, i) => {
        const r = document.querySelector(s).getBoundingClientRect();
        const doc = document.querySelector('article.doc');
        const z = i === 0 ? 1 : 1.5 / (doc.getBoundingClientRect().width / doc.offsetWidth);
        return [Math.round(r.left * z), Math.round(r.top * z), Math.round(r.width * z)];
      }),
    );
    assert.deepEqual(frame, img);
    // 150 screen pixels to the right at zoom 1.5 are 100 document pixels.
    const win = await app.windowRect();
    const handle = await app.exec(() => {
      const r = document.querySelector('[data-img-handle="se"]').getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    });
    const [hx, hy] = [win.x + handle[0], win.y + handle[1]];
    await app.pointerDrag([[hx, hy], [hx + 75, hy], [hx + 150, hy]]);
    await chord(app, Key.CONTROL, 's');
    const file = path.join(app.dirs.docs, 'doc.md');
    const want = `First paragraph\n\nSecond <img src="img.png" alt="i" width="${width0 + 100}"> paragraph\n\nThird one\n`;
    await app.waitFor(() => fs.readFileSync(file, 'utf8') === want, { what: 'the resized image saved', timeout: 5000 }).catch(() => {});
    assert.equal(fs.readFileSync(file, 'utf8'), want);
    await app.close();
  }
  console.log(`screenshots: ${shots.join(' ')}`);
});
