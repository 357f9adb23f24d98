// What a new user meets in the first hour with real documents: questions that keep the work on Enter and Escape,
// an empty document that takes typing, edits and commits that leave the view where it was, the fold toggle,
// bold at the caret, the table of contents following a jump, menus above tooltips, and controls that cover no text.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { launch, answeredProfile } from './harness.mjs';
import { unlock } from './documents.mjs';

const T = { timeout: 240_000 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const tabCount = (app) => app.exec(() => document.querySelectorAll('[data-tab]').length);
const shownText = (app) => app.exec(() => document.querySelector('article.doc')?.innerText ?? '');
const ctrl = (app, key) => app.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

/** The colour of one screen pixel of a PNG as [r, g, b]. */
function pixel(file, x, y) {
  const r = spawnSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
  const m = /\((\d+),(\d+),(\d+)/.exec(r.stdout);
  if (!m) throw new Error(`no pixel read from ${file}: ${r.stderr}`);
  return m.slice(1, 4).map(Number);
}
const luma = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

/** The X ids of the visible windows titled exactly "Lorvex" (the main window and our questions). */
const lorvexWindows = (app) => {
  const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^Lorvex$'], { env: app.env, encoding: 'utf8' });
  return r.stdout.split('\n').filter(Boolean);
};

for (const theme of ['dark', 'light']) {
  test(`a question about unsaved edits keeps them on Enter and on Escape, drawn in the ${theme} theme`, T, async (t) => {
    const app = await launch(t, {
      prepare: answeredProfile({ theme }),
      files: { 'd.md': '# Draft\n\nA paragraph.\n' },
      env: { LORVEX_TEST_NATIVE_DIALOGS: '1' },
    });
    await app.window('index.html');
    await app.waitFor(async () => (await shownText(app)).includes('A paragraph.'), { what: 'd.md shown' });
    await unlock(app);
    await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[starts-with(normalize-space(.),'A paragraph')]")).click();
    await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
    await app.driver.actions().sendKeys(Key.END, ' Mine.').keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await app.waitFor(() => app.exec(() => !!document.querySelector('[data-tab-dirty]')), { what: 'the tab dirty' });
    const main = lorvexWindows(app);

    for (const key of ['Return', 'Escape']) {
      await ctrl(app, 'w');
      const [dialog] = await app.waitFor(() => {
        const fresh = lorvexWindows(app).filter((id) => !main.includes(id));
        return fresh.length ? fresh : null;
      }, { what: 'the close question on screen' });
      app.xdotool('windowactivate', '--sync', dialog);
      await sleep(300);
      if (key === 'Return') {
        const shot = app.screenshotScreen(`close-question-${theme}`);
        const geometry = app.xdotool('getwindowgeometry', '--shell', dialog);
        const at = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
        const bright = luma(pixel(shot, at.X + 8, at.Y + at.HEIGHT - 4));
        assert.ok(theme === 'dark' ? bright < 100 : bright > 160, `${theme} question drawn with luma ${bright}`);
      }
      app.xdotool('key', key);
      await app.waitFor(() => !lorvexWindows(app).includes(dialog), { what: `the question gone after ${key}` });
      await sleep(500);
      assert.equal(await tabCount(app), 1, `${key} closed the tab`);
      assert.ok((await shownText(app)).includes('Mine.'), `${key} dropped the edit`);
    }
  });
}

test('an empty document, and one emptied with Ctrl+A and Backspace, takes typing after a click', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile(), files: { 'empty.md': '' } });
  await app.window('index.html');
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc')), { what: 'the empty document' });
  await unlock(app);
  const file = `${app.dirs.docs}/empty.md`;
  const clickAndType = async (text) => {
    // Well below the document's top, where no add-block button shows.
    const area = await app.driver.findElement(By.css('.doc-scroll'));
    await app.driver.actions().move({ origin: area, x: 0, y: 80 }).click().perform();
    await app.waitFor(() => app.exec(() => document.activeElement?.isContentEditable), { what: 'a caret in the new block' });
    await app.driver.actions().sendKeys(text).keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await ctrl(app, 's');
    await app.waitFor(() => fs.readFileSync(file, 'utf8') === `${text}\n`, { what: `"${text}" saved` });
  };
  await clickAndType('First words');
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(Key.BACK_SPACE).perform();
  // The emptied block committed as it is: the document is blank and must still take a click.
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  await app.waitFor(async () => (await shownText(app)).trim() === '', { what: 'the document emptied' });
  await clickAndType('Second try');
});

test('entering a block turns on neither save nor undo; the first key does, and Escape turns them off again', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile(), files: { 'd.md': '# Notes\n\nA paragraph.\n' } });
  await app.window('index.html');
  await app.waitFor(async () => (await shownText(app)).includes('A paragraph.'), { what: 'd.md shown' });
  await unlock(app);
  const buttons = () =>
    app.exec(() => ['save', 'undo'].map((name) => !document.querySelector(`[data-header-btn="${name}"]`)?.disabled));
  await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[starts-with(normalize-space(.),'A paragraph')]")).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
  await sleep(300);
  assert.deepEqual(await buttons(), [false, false], 'save and undo after only a click');
  await app.driver.actions().sendKeys('x').perform();
  await app.waitFor(async () => (await buttons()).every(Boolean), { what: 'save and undo on after a key' });
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await app.waitFor(async () => !(await buttons()).some(Boolean), { what: 'save and undo off after Escape' });
});

test('a commit and a table filter near the end, and a split, keep what the user looked at in its place', T, async (t) => {
  const paras = Array.from({ length: 40 }, (_, i) => `Paragraph ${i + 1} fills a line of the page with a few words.`).join('\n\n');
  const rows = Array.from({ length: 30 }, (_, i) => `| ${i % 3} | row ${i} |`).join('\n');
  const long = Array.from({ length: 12 }, (_, i) => `line ${i} of the long last paragraph`).join('\n');
  const chart = '```mermaid\nflowchart TD\n  A --> B\n  B --> C\n  C --> D\n  D --> E\n  E --> F\n```';
  const text = `# Title\n\n${paras}\n\n| kind | name |\n| - | - |\n${rows}\n\nBefore the end.\n\n${chart}\n\n${long}\n`;
  const app = await launch(t, { prepare: answeredProfile(), files: { 'd.md': text } });
  await app.window('index.html');
  await app.waitFor(async () => (await shownText(app)).includes('long last'), { what: 'd.md shown' });
  await unlock(app);
  /** Where the first paragraph starting with `lead` shows, from the top of its view. */
  const topOf = (lead, view = 0) =>
    app.exec(
      (l, v) => {
        const area = document.querySelectorAll('.doc-scroll')[v];
        const el = [...area.querySelectorAll('article.doc p, article.doc table')].find((p) => p.textContent.startsWith(l));
        return el ? Math.round(el.getBoundingClientRect().top - area.getBoundingClientRect().top) : null;
      },
      lead,
      view,
    );
  const toEnd = () => app.exec(() => ((a) => (a.scrollTop = a.scrollHeight))(document.querySelector('.doc-scroll')));

  // A commit of the last paragraph, under a diagram that is drawn anew: the paragraph stays where it was.
  await toEnd();
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc pre.chart .chart-svg')?.shadowRoot?.querySelector('svg')), { what: 'the diagram drawn' });
  await sleep(300);
  await toEnd();
  const before = await topOf('line 0');
  await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[starts-with(normalize-space(.),'line 0')]")).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
  await app.driver.actions().sendKeys(' more').keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  await app.waitFor(async () => (await shownText(app)).includes(' more'), { what: 'the commit' });
  await sleep(300);
  assert.equal(await topOf('line 0'), before, 'the committed paragraph moved');
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc pre.chart .chart-svg')?.shadowRoot?.querySelector('svg')), { what: 'the diagram drawn again' });
  assert.equal(await topOf('line 0'), before, 'the committed paragraph moved once the diagram was drawn');

  // A filter that hides most rows of the table near the end: what was at the top of the view stays there.
  await toEnd();
  await sleep(300);
  const tableTop = await topOf('kindname');
  await app.exec(() => document.querySelector('[data-tfilter]').click());
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-tfilter-val="1"]')), { what: 'the filter popup' });
  await app.exec(() => document.querySelector('[data-tfilter-val="1"]').click());
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc th[data-filtered]')), { what: 'the filter applied' });
  await sleep(300);
  assert.equal(await topOf('kindname'), tableTop, 'the filtered table moved');
  await app.screenshot('filtered-near-end');

  // Split view: the moved tab shows the same place in its new view.
  await app.exec(() => (document.querySelector('.doc-scroll').scrollTop = 900));
  await sleep(300);
  const shownLead = await app.exec(() => {
    const area = document.querySelector('.doc-scroll');
    const top = area.getBoundingClientRect().top;
    return [...area.querySelectorAll('article.doc p')].find((p) => p.getBoundingClientRect().top >= top)?.textContent.slice(0, 12);
  });
  const tab = await app.driver.findElement(By.css('[data-tab][aria-selected="true"]'));
  await app.driver.actions().contextClick(tab).perform();
  await app.waitFor(() => app.exec(() => [...document.querySelectorAll('[role="menuitem"]')].some((b) => b.textContent.trim() === 'Split view')), { what: 'the tab menu' });
  await app.exec(() => [...document.querySelectorAll('[role="menuitem"]')].find((b) => b.textContent.trim() === 'Split view').click());
  await app.waitFor(() => app.exec(() => document.querySelectorAll('.doc-scroll article.doc').length === 1 && document.querySelectorAll('.doc-scroll').length === 2), { what: 'the split' });
  await sleep(500);
  const nowLead = await app.exec(() => {
    const area = [...document.querySelectorAll('.doc-scroll')].find((a) => a.querySelector('article.doc'));
    const top = area.getBoundingClientRect().top;
    return [...area.querySelectorAll('article.doc p')].find((p) => p.getBoundingClientRect().bottom > top)?.textContent.slice(0, 12);
  });
  assert.equal(nowLead, shownLead, 'the split view shows another place');
});

for (const theme of ['dark', 'light']) {
  test(`the fold toggle of a heading folds and unfolds its section on a click, locked and unlocked (${theme})`, T, async (t) => {
    const app = await launch(t, {
      prepare: answeredProfile({ theme }),
      files: { 'd.md': '# One\n\nFirst text.\n\n## Two\n\nSecond text.\n\n## Three\n\nThird text.\n' },
    });
    await app.window('index.html');
    await app.waitFor(async () => (await shownText(app)).includes('Third text.'), { what: 'd.md shown' });
    const folded = () => app.exec(() => document.querySelectorAll('article.doc .md-section')[1].classList.contains('collapsed'));
    const clickToggle = async () => {
      const heading = await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//h2[contains(., 'Two')]"));
      await app.driver.actions().move({ origin: heading }).perform();
      const toggle = await heading.findElement(By.css('.md-toggle'));
      await app.driver.actions().move({ origin: toggle }).click().perform();
    };
    for (const state of ['locked', 'unlocked']) {
      if (state === 'unlocked') await unlock(app);
      await clickToggle();
      await app.waitFor(folded, { what: `the section folded (${state})` });
      assert.ok(!(await shownText(app)).includes('Second text.'));
      if (state === 'unlocked') {
        const heading = await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//h2[contains(., 'Two')]"));
        await app.driver.actions().move({ origin: heading }).perform();
        await app.screenshot(`folded-${theme}`);
      }
      await clickToggle();
      await app.waitFor(async () => !(await folded()), { what: `the section unfolded (${state})` });
    }
  });
}

test('Ctrl+B at the caret makes what is typed next bold, and leaves no stray markers', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile(), files: { 'd.md': 'Text here\n' } });
  await app.window('index.html');
  await app.waitFor(async () => (await shownText(app)).includes('Text here'), { what: 'd.md shown' });
  await unlock(app);
  const file = `${app.dirs.docs}/d.md`;
  const bold = [Key.CONTROL, 'b'];
  const rows = [
    { keys: [bold, ' word'], want: 'Text here **word**\n' },
    { keys: [bold], want: 'Text here **word**\n' }, // bold turned on, nothing typed: nothing written
    // The caret at the end is inside the bold text: the first Ctrl+B turns bold off, the second on again.
    { keys: [bold, 'x', bold, ' y'], want: 'Text here **word**x **y**\n' },
  ];
  for (const { keys, want } of rows) {
    await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p")).click();
    await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
    let actions = app.driver.actions().sendKeys(Key.END);
    for (const k of keys) actions = Array.isArray(k) ? actions.keyDown(k[0]).sendKeys(k[1]).keyUp(k[0]) : actions.sendKeys(k);
    await actions.keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
    await ctrl(app, 's');
    await app.waitFor(() => fs.readFileSync(file, 'utf8') === want, { what: `${JSON.stringify(want)} saved` }).catch(() => undefined);
    assert.equal(fs.readFileSync(file, 'utf8'), want);
  }
});

test('Enter at the end of the last paragraph of a section shows the new paragraph where it will land', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile(), files: { 'd.md': '# A\n\nText[^1] end.\n\n## B\n\nMore.\n\n[^1]: A note.\n' } });
  await app.window('index.html');
  await app.waitFor(async () => (await shownText(app)).includes('More.'), { what: 'd.md shown' });
  await unlock(app);
  /** The text before the typed paragraph, its left edge and its section. */
  const place = () =>
    app.exec(() => {
      const p = [...document.querySelectorAll('article.doc p')].find((el) => el.textContent === 'Typed');
      return p && [p.previousElementSibling?.textContent, Math.round(p.getBoundingClientRect().left), p.closest('.md-section')?.getAttribute('data-secid')];
    });
  await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[starts-with(normalize-space(.),'More.')]")).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
  await app.driver.actions().sendKeys(Key.END, Key.ENTER, 'Typed').perform();
  const typing = await app.waitFor(place, { what: 'the typed paragraph' });
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform();
  await app.waitFor(() => app.exec(() => !document.querySelector('.md-phantom')), { what: 'the commit' });
  assert.deepEqual(typing, await place());
  assert.equal(typing[0], 'More.');
});

test('after a jump from the table of contents its highlight is on the heading jumped to', T, async (t) => {
  const body = (n) => Array.from({ length: n }, (_, i) => `Line ${i} of the section.`).join('\n\n');
  const text = `# Guide\n\n${body(30)}\n\n## Install\n\n${body(30)}\n\n## Use\n\n${body(4)}\n\n## Notes\n\n${body(2)}\n`;
  const app = await launch(t, { prepare: answeredProfile(), files: { 'd.md': text } });
  await app.window('index.html');
  await app.waitFor(async () => (await shownText(app)).includes('Notes'), { what: 'd.md shown' });
  await app.driver.findElement(By.css('[data-toc-btn]')).click();
  await app.waitFor(() => app.exec(() => document.querySelectorAll('.toc-row').length === 4), { what: 'the contents' });
  const on = () => app.exec(() => document.querySelector('.toc-row[data-on]')?.textContent);
  // Near the end the document cannot scroll far enough to bring the heading up to the reading line.
  for (const name of ['Install', 'Notes', 'Use', 'Guide']) {
    const row = await app.driver.findElement(By.xpath(`//*[contains(@class,'toc-row')][normalize-space(.)='${name}']`));
    await row.click();
    await app.waitFor(async () => (await on()) === name, { what: `${name} highlighted (now ${await on()})` }).catch(() => undefined);
    assert.equal(await on(), name);
  }
});

test('the tab menu closes the tab path tooltip, so nothing covers "Close tab"', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile(), files: { 'a-rather-long-document-name.md': '# A\n' } });
  await app.window('index.html');
  const tab = await app.waitFor(() => app.driver.findElement(By.css('[data-tab]')).catch(() => null), { what: 'the tab' });
  await app.driver.actions().move({ origin: tab }).perform();
  const tipShown = () => app.exec(() => [...document.querySelectorAll('.tip')].some((el) => el.getClientRects().length > 0));
  await app.waitFor(tipShown, { what: 'the path tooltip on hover' });
  await app.driver.actions().contextClick(tab).perform();
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-ctx-menu]')), { what: 'the tab menu' });
  await sleep(500);
  assert.equal(await tipShown(), false, 'a tooltip shows over the menu');
  const covered = await app.exec(() => {
    const item = [...document.querySelectorAll('[data-ctx-item]')].find((b) => b.textContent.trim() === 'Close tab');
    const r = item.getBoundingClientRect();
    return !item.contains(document.elementFromPoint(r.left + 8, r.top + r.height / 2));
  });
  assert.equal(covered, false, '"Close tab" is covered');
});

for (const theme of ['dark', 'light']) {
  test(`no text of the document shows through the rail and its open contents panel, in four views (${theme})`, T, async (t) => {
    const line = 'Words that run the whole width of the column and on under the rail and its panel. '.repeat(3);
    const text = `# Heading\n\n${Array.from({ length: 40 }, () => line).join('\n\n')}\n`;
    const files = Object.fromEntries(['a', 'b', 'c', 'd'].map((n) => [`${n}.md`, text]));
    const app = await launch(t, { prepare: answeredProfile({ theme }), files });
    await app.window('index.html');
    await app.waitFor(() => app.exec(() => document.querySelectorAll('[data-tab]').length === 4), { what: 'four tabs' });
    // Three splits: each moves the active tab into a new view.
    for (let i = 0; i < 3; i++) {
      const tab = await app.driver.findElement(By.css('[data-view-id]:first-child [data-tab][aria-selected="true"]'));
      await app.driver.actions().contextClick(tab).perform();
      await app.waitFor(() => app.exec(() => !!document.querySelector('[data-ctx-menu]')), { what: 'the tab menu' });
      await app.exec(() => [...document.querySelectorAll('[data-ctx-item]')].find((b) => b.textContent.trim() === 'Split view').click());
      await app.waitFor(() => app.exec((n) => document.querySelectorAll('[data-view-col]').length === n, i + 2), { what: `${i + 2} views` });
    }
    await app.waitFor(() => app.exec(() => document.querySelectorAll('article.doc').length === 4), { what: 'four documents' });
    const toc = await app.driver.findElement(By.css('[data-view-col]:last-child [data-toc-btn]'));
    await toc.click();
    await app.waitFor(() => app.exec(() => !!document.querySelector('[data-rail-panel]')), { what: 'the contents panel' });
    const box = await app.exec(() => {
      const r = document.querySelector('[data-rail-panel]').getBoundingClientRect();
      return { x: Math.round(r.left + 8), y: Math.round(r.top + 90), w: Math.round(r.width - 16), h: Math.round(r.height - 110) };
    });
    assert.ok(box.w > 100 && box.h > 100, `panel area ${JSON.stringify(box)}`);
    // Below its one row, the panel is only its fill: every pixel of that area has one colour. A loaded machine can
    // hand out a picture painted before the splits, so the check waits for one that shows the panel's fill.
    await app.waitFor(
      async () => {
        const file = await app.screenshot(`rail-panel-${theme}`);
        const r = spawnSync('convert', [file, '-crop', `${box.w}x${box.h}+${box.x}+${box.y}`, '-format', '%[fx:maxima.r-minima.r+maxima.g-minima.g+maxima.b-minima.b]', 'info:'], { encoding: 'utf8' });
        if (r.stdout === '' || Number(r.stdout) !== 0) throw new Error(`the panel area is not one colour: ${r.stdout} ${r.stderr}`);
        return true;
      },
      { what: 'the panel area in one colour', timeout: 10000, interval: 500 },
    );
  });
}

/** The families of a CSS font stack, without quotes; generic names dropped. */
const families = (stack) =>
  stack
    .split(',')
    .map((f) => f.trim().replace(/^["']|["']$/g, ''))
    .filter((f) => f && !/^(sans-serif|serif|monospace|ui-monospace|-apple-system|system-ui)$/.test(f));

/** The font families installed here that cover a language (fontconfig). */
const coveringFamilies = (lang) =>
  new Set(
    spawnSync('fc-list', [`:lang=${lang}`, 'family'], { encoding: 'utf8' })
      .stdout.split('\n')
      .flatMap((l) => l.split(','))
      .map((f) => f.trim())
      .filter(Boolean),
  );

test('every font stack names an installed family for each interface language; the Thai and Japanese interfaces', T, async (t) => {
  const samples = { th: 'ภาษาไทย ตัวอย่าง', ja: '日本語のテキスト、ひらがな' };
  // One language in each theme.
  for (const [lang, theme] of [['th', 'dark'], ['ja', 'light']]) {
    const app = await launch(t, { prepare: answeredProfile({ lang, theme }), files: { 'd.md': `# ${samples[lang]}\n\n${samples[lang]}\n\n\`${samples[lang]}\`\n` } });
    await app.window('index.html');
    await app.waitFor(async () => (await shownText(app)).includes(samples[lang].slice(0, 4)), { what: `the ${lang} document` });
    const stacks = await app.exec(() => ['--font-sans', '--font-mono'].map((v) => getComputedStyle(document.documentElement).getPropertyValue(v)));
    for (const code of ['en', 'es', 'fr', 'ja', 'th']) {
      const have = coveringFamilies(code);
      for (const stack of stacks) {
        assert.ok(families(stack).some((f) => have.has(f)), `no family for "${code}" installed from ${stack}`);
      }
    }
    await app.driver.findElement(By.css('[data-toc-btn]')).click();
    await sleep(600);
    // The document menu shows interface text in the language.
    await app.driver.actions().contextClick(await app.driver.findElement(By.css('article.doc p'))).perform();
    await app.waitFor(() => app.exec(() => !!document.querySelector('[data-ctx-menu]')), { what: 'the document menu' });
    await app.screenshot(`interface-${lang}-${theme}`);
    await app.close();
  }
});

for (const theme of ['dark', 'light']) {
  test(`while a launch file opens, the window has the theme's colour and no invitation to open a file (${theme})`, T, async (t) => {
    // Long enough that opening it takes a while.
    const text = Array.from({ length: 12000 }, (_, i) => `Paragraph ${i} with *some* words and \`code\`.`).join('\n\n');
    const app = await launch(t, { prepare: answeredProfile({ theme }), files: { 'big.md': text } });
    await app.window('index.html');
    const invited = await app.watch(() => !!document.querySelector('[data-empty-view]'));
    // The page can answer before the window manager has mapped the window; the screen is black until then.
    await app.waitFor(() => lorvexWindows(app).length > 0, { what: 'the window on screen' });
    const rect = await app.windowRect();
    const middle = (shot) => pixel(shot, Math.round(rect.x + rect.width / 2), Math.round(rect.y + rect.height / 2));
    // A mapped window the toolkit has not drawn into yet is pure black on this display: the first drawn frame counts.
    let shot = app.screenshotScreen(`opening-${theme}`);
    for (let i = 0; i < 40 && middle(shot).every((c) => c === 0); i++) {
      await sleep(25);
      shot = app.screenshotScreen(`opening-${theme}`);
    }
    await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc')), { what: 'the document', timeout: 120_000 });
    assert.equal(await invited(), null, 'the invitation to open a file showed while the file was opening');
    // The window's middle, early on: the theme's background, never white in the dark theme nor black in the light.
    const bright = luma(middle(shot));
    assert.ok(theme === 'dark' ? bright < 80 : bright > 180, `${theme} window painted with luma ${bright}`);
  });
}

test('a long launch file shows its top at once, at full strength, and takes input once the whole is in place', T, async (t) => {
  const count = 3000;
  const text = Array.from({ length: count }, (_, i) => `Paragraph ${i} with *some* words and \`code\`.`).join('\n\n');
  const app = await launch(t, { prepare: answeredProfile({ theme: 'dark' }), files: { 'long.md': text } });
  await app.window('index.html');
  // The moment the top shows while the whole still renders: the view waits, undimmed, and holds only the top.
  const topShown = await app.watch(() => {
    const scroll = document.querySelector('.doc-scroll[aria-busy]');
    const doc = scroll?.querySelector('article.doc');
    if (!doc || !doc.textContent.includes('Paragraph 0 ')) return null;
    return { opacity: getComputedStyle(doc).opacity, dimmed: scroll.hasAttribute('data-busy'), inert: doc.inert, blocks: doc.querySelectorAll('p').length };
  });
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc') && !document.querySelector('[aria-busy]')), {
    what: 'the whole document in place',
    timeout: 120_000,
  });
  const top = await topShown();
  assert.ok(top, 'the top never showed before the whole');
  assert.deepEqual([top.opacity, top.dimmed, top.inert], ['1', false, true]);
  assert.ok(top.blocks > 0 && top.blocks < count / 10, `the top holds ${top.blocks} paragraphs`);
  assert.equal(await app.exec(() => document.querySelector('article.doc').inert), false);
  // The whole takes input: an unlocked click starts an edit session.
  await unlock(app);
  await app.driver.findElement(By.xpath("//article[contains(@class,'doc')]//p[starts-with(normalize-space(.),'Paragraph 1 ')]")).click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'an edit session' });
});
