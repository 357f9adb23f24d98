// Editing keys in the real app: each row opens a block, puts the caret at a text offset, presses keys through
// WebDriver and compares the document's source with the expected one byte for byte.
//
// The page keeps the source in memory until it is saved, so each edited document is compared with a second file
// holding the expected text, opened in the same window: the two rendered documents are equal exactly when the
// sources are (every block carries its source offsets).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchWith, showDoc, unlock } from './documents.mjs';

const T = { timeout: 600_000 };

/** Clicks the n-th element matching the selector in the shown document, waits for its session, sets the caret. */
async function editAt(app, selector, index, offset) {
  const els = await app.driver.findElements(By.css(`article.doc ${selector}`));
  assert.ok(els[index], `no ${selector} #${index}`);
  await els[index].click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: `a session on ${selector}` });
  await app.exec((at) => {
    const el = document.activeElement;
    const nodes = [];
    const walk = (n) => {
      for (const c of n.childNodes) {
        if (c.nodeType === 3) nodes.push(c);
        else if (c.nodeType === 1 && !c.hasAttribute('data-ui')) walk(c);
      }
    };
    walk(el);
    const range = document.createRange();
    let left = at < 0 ? Infinity : at;
    let placed = false;
    for (const node of nodes) {
      if (left <= node.nodeValue.length) {
        range.setStart(node, left);
        placed = true;
        break;
      }
      left -= node.nodeValue.length;
    }
    if (!placed) range.selectNodeContents(el), range.collapse(false);
    else range.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  }, offset);
}

/** Presses a list of keys: plain strings and keys, or [modifier, key] pairs. */
async function press(app, steps) {
  for (const step of steps) {
    const actions = app.driver.actions();
    if (Array.isArray(step)) await actions.keyDown(step[0]).sendKeys(step[1]).keyUp(step[0]).perform();
    else await actions.sendKeys(step).perform();
    // Each key may re-render the document and open a new session: let the page settle before the next one.
    await app.exec(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }
}

const END = -1;
const { ENTER, BACK_SPACE, DELETE, TAB, ESCAPE, SHIFT, CONTROL, ARROW_DOWN, ARROW_UP, ARROW_RIGHT, ARROW_LEFT } = Key;
const commit = [CONTROL, ENTER];

// name, source, [selector, index, caret offset], keys, expected source
const rows = [
  // The worked examples.
  ['split paragraph', 'Hello world\n', ['p', 0, 5], [ENTER, ESCAPE], 'Hello\n\nworld\n'],
  ['split bullet', '- one two\n', ['li', 0, 3], [ENTER, ESCAPE], '- one\n- two\n'],
  ['split numbered', '1. one two\n2. next\n', ['li', 0, 3], [ENTER, ESCAPE], '1. one\n2. two\n2. next\n'],
  ['split checked task', '- [x] one two\n', ['li', 0, 4], [ENTER, ESCAPE], '- [x] one\n- [ ] two\n'],
  ['enter at the end of an item', '- one\n', ['li', 0, END], [ENTER, 'two', commit], '- one\n- two\n'],
  ['enter twice leaves the list', '- one\n', ['li', 0, END], [ENTER, ENTER, 'after', commit], '- one\n\nafter\n'],
  ['split heading', '## Title here\n', ['h2', 0, 5], [ENTER, ESCAPE], '## Title\n\nhere\n'],
  ['backspace joins paragraphs', 'First\n\nSecond\n', ['p', 1, 0], [BACK_SPACE, 'X', commit], 'FirstXSecond\n'],
  ['backspace joins onto a heading', '# Head\n\nText\n', ['p', 0, 0], [BACK_SPACE, ESCAPE], '# HeadText\n'],
  ['backspace joins items', '- a\n- b\n', ['li', 1, 0], [BACK_SPACE, ESCAPE], '- ab\n'],
  ['delete joins paragraphs', 'First\n\nSecond\n', ['p', 0, END], [DELETE, 'X', commit], 'FirstXSecond\n'],
  ['tab nests a bullet', '- a\n- b\n', ['li', 1, END], [TAB, ESCAPE], '- a\n  - b\n'],
  ['tab nests a numbered item', '1. a\n2. b\n', ['li', 1, END], [TAB, ESCAPE], '1. a\n   2. b\n'],
  ['shift+tab lifts an item', '- a\n  - b\n', ['li li', 0, END], [[SHIFT, TAB], ESCAPE], '- a\n- b\n'],
  // The rest of the key table.
  ['enter at the end opens a paragraph after', 'One\n\nTwo\n', ['p', 0, END], [ENTER, 'new', commit], 'One\n\nnew\n\nTwo\n'],
  ['enter at the start opens a paragraph before', 'One\n', ['p', 0, 0], [ENTER, 'new', commit], 'new\n\nOne\n'],
  ['split in a quote', '> a b\n', ['blockquote p', 0, 1], [ENTER, ESCAPE], '> a\n>\n> b\n'],
  ['item 9 to 10', '9. ab cd\n', ['li', 0, 2], [ENTER, ESCAPE], '9. ab\n10. cd\n'],
  ['tab on the first item does nothing', '- a\n- b\n', ['li', 0, END], [TAB, ESCAPE], '- a\n- b\n'],
  ['shift+tab on a top item does nothing', '- a\n- b\n', ['li', 1, END], [[SHIFT, TAB], ESCAPE], '- a\n- b\n'],
  ['backspace in the first block does nothing', 'One\n', ['p', 0, 0], [BACK_SPACE, commit], 'One\n'],
  ['delete in the last block does nothing', 'One\n', ['p', 0, END], [DELETE, commit], 'One\n'],
  ['arrow down moves to the next block', 'A\n\nB\n', ['p', 0, END], [ARROW_DOWN, 'x', commit], 'A\n\nxB\n'],
  ['arrow up moves to the end of the block before', 'A\n\nB\n', ['p', 1, 0], [ARROW_UP, 'x', commit], 'Ax\n\nB\n'],
  ['arrow right at the end moves on', 'A\n\nB\n', ['p', 0, END], [ARROW_RIGHT, 'x', commit], 'A\n\nxB\n'],
  ['arrow left at the start moves back', 'A\n\nB\n', ['p', 1, 0], [ARROW_LEFT, 'x', commit], 'Ax\n\nB\n'],
  ['backspace after a table moves without joining', 'A\n\n| h |\n| - |\n| c |\n\nB\n', ['p', 1, 0], [BACK_SPACE, 'x', commit], 'Ax\n\n| h |\n| - |\n| c |\n\nB\n'],
  ['shift+enter in a heading writes nothing', '# H\n', ['h1', 0, END], [[SHIFT, ENTER], commit], '# H\n'],
  ['tab walks table cells', '| a | b |\n| - | - |\n| c | d |\n', ['td', 0, END], [TAB, 'x', commit], '| a | b |\n| - | - |\n| c | dx |\n'],
  // CRLF documents keep their line ends.
  ['crlf split', 'Hello world\r\n', ['p', 0, 5], [ENTER, ESCAPE], 'Hello\r\n\r\nworld\r\n'],
  ['crlf join', 'First\r\n\r\nSecond\r\n', ['p', 1, 0], [BACK_SPACE, ESCAPE], 'FirstSecond\r\n'],
  ['crlf tab', '- a\r\n- b\r\n', ['li', 1, END], [TAB, ESCAPE], '- a\r\n  - b\r\n'],
  ['crlf item split', '- one two\r\n', ['li', 0, 3], [ENTER, ESCAPE], '- one\r\n- two\r\n'],
  // A typed paragraph, split, joined again and retyped.
  ['typed, split, joined, retyped', 'Start\n', ['p', 0, END], [' typed words', ARROW_LEFT, ARROW_LEFT, ARROW_LEFT, ARROW_LEFT, ARROW_LEFT, ARROW_LEFT, ENTER, BACK_SPACE, ' ', commit], 'Start typed words\n'],
];

test('editing keys change the source exactly as the key table says', T, async (t) => {
  const files = {};
  rows.forEach(([, source, , , expected], i) => {
    files[`k${i}.md`] = source;
    files[`k${i}.expected.md`] = expected;
  });
  const app = await launchWith(t, files, { timeout: 120_000 });
  const failures = [];
  const only = process.env.KEYS_ROWS ? new RegExp(process.env.KEYS_ROWS) : null;
  for (const [i, [name, , [selector, index, offset], keys]] of rows.entries()) {
    if (only && !only.test(name)) continue;
    const expected = await showDoc(app, `k${i}.expected.md`);
    await showDoc(app, `k${i}.md`);
    await unlock(app);
    try {
      await editAt(app, selector, index, offset);
      await press(app, keys);
      const got = await showDoc(app, `k${i}.md`);
      if (got !== expected) failures.push(`${name}: got ${got}\n  want ${expected}`);
    } catch (error) {
      failures.push(`${name}: ${error.message}`);
      await press(app, [ESCAPE]).catch(() => undefined);
    }
  }
  assert.deepEqual(failures, []);
});

test('a task box click ticks the source; the add-block button starts a block between blocks', T, async (t) => {
  const files = {
    'tasks.md': '- [ ] one\n- [x] two\n',
    'tasks.expected.md': '- [x] one\n- [ ] two\n',
    'add.md': 'One\n\nTwo\n',
    'add.expected.md': 'One\n\nnew\n\nTwo\n',
  };
  const app = await launchWith(t, files);

  const ticked = await showDoc(app, 'tasks.expected.md');
  await showDoc(app, 'tasks.md');
  await unlock(app);
  // Each tick re-renders the document: the boxes are looked up again.
  for (const i of [0, 1]) {
    await (await app.driver.findElements(By.css('article.doc li input[type="checkbox"]')))[i].click();
    await app.exec(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }
  assert.equal(await showDoc(app, 'tasks.md'), ticked);

  const added = await showDoc(app, 'add.expected.md');
  await showDoc(app, 'add.md');
  await unlock(app);
  // The pointer halfway between the two paragraphs, near the document's left edge.
  const [first, second] = await app.driver.findElements(By.css('article.doc p'));
  const a = await first.getRect();
  const b = await second.getRect();
  const y = Math.round((a.y + a.height + b.y) / 2);
  await app.driver.actions().move({ x: Math.round(a.x + 40), y }).perform();
  const button = await app.waitFor(async () => (await app.driver.findElements(By.css('[data-add-block]')))[0], { what: 'the add-block button' });
  await button.click();
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('md-phantom')), { what: 'the new block' });
  await press(app, ['new', commit]);
  assert.equal(await showDoc(app, 'add.md'), added);
});

test('copying a document selection yields its Markdown', T, async (t) => {
  const source = '## Big title\n\nFirst para *here*.\n\n<!-- note -->\n\nLast one\n';
  const app = await launchWith(t, { 'copy.md': source });
  await showDoc(app, 'copy.md');
  // [start block, word, after the word?] to [end block, word, after the word?]
  const cases = [
    [['p', 0, 'First'], ['p', 0, '.', true], 'First para *here*.'],
    [['p', 0, 'para'], ['p', 0, '.', true], 'para *here*.'],
    [['h2', 0, 'Big'], ['h2', 0, 'Big', true], '## Big'],
    [['p', 0, 'para'], ['p', 1, 'Last', true], 'para *here*.\n\n<!-- note -->\n\nLast'],
  ];
  for (const [from, to, expected] of cases) {
    const copied = await app.exec(
      (a, b) => {
        const point = ([sel, index, word, after]) => {
          const el = document.querySelectorAll(`article.doc ${sel}`)[index];
          const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          for (let n = walker.nextNode(); n; n = walker.nextNode()) {
            const i = n.nodeValue.indexOf(word);
            if (i >= 0) return [n, i + (after ? word.length : 0)];
          }
          return null;
        };
        const range = document.createRange();
        range.setStart(...point(a));
        range.setEnd(...point(b));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        const data = new DataTransfer();
        document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, cancelable: true }));
        return data.getData('text/plain');
      },
      from,
      to,
    );
    assert.equal(copied, expected);
  }
});

/** Selects from a word in one element of the shown document to a word in another, with no session open. */
async function selectWords(app, from, to) {
  await app.exec(
    (a, b) => {
      const point = ([sel, index, word, after]) => {
        const el = document.querySelectorAll(`article.doc ${sel}`)[index];
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const i = n.nodeValue.indexOf(word);
          if (i >= 0) return [n, i + (after ? word.length : 0)];
        }
        throw new Error(`${word} not in ${sel} #${index}`);
      };
      const range = document.createRange();
      range.setStart(...point(a));
      range.setEnd(...point(b));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    },
    from,
    to,
  );
}

/**
 * Steps of a selection row: keys as in `press`, or {paste: text} (a paste event with the text, at the focused
 * element), {ime: true} (the key an input method sends when it starts).
 */
async function run(app, steps) {
  for (const step of steps) {
    if (step && typeof step === 'object' && !Array.isArray(step)) {
      await app.exec((s) => {
        const target = document.activeElement ?? document.body;
        if (s.ime) target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Process', bubbles: true, cancelable: true }));
        else {
          const data = new DataTransfer();
          data.setData('text/plain', s.paste);
          target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
        }
      }, step);
      await app.exec(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    } else await press(app, [step]);
  }
}

const PARTIAL = {
  cut: 'Cannot cut only part of a table or code block',
  replace: 'Cannot replace only part of a table or code block',
  delete: 'Cannot delete only part of a table or code block',
};
const TWO = 'Alpha beta\n\nGamma delta\n';
const TABLE = '| a | b |\n| - | - |\n| cell | d |\n';
const CODE = 'Intro\n\n```\nsome code here\n```\n';

// name, source, start (a document selection [from, to] or {edit: [selector, index, caret]}), steps, expected source,
// {hint, copied}: the hint shown, the text a cut put on the clipboard
const selectionRows = [
  ['delete across two paragraphs', TWO, [['p', 0, 'beta'], ['p', 1, 'Gamma', true]], [DELETE, commit], 'Alpha\n\ndelta\n'],
  ['backspace over two list items keeps two items', '- one\n- two\n', [['li', 0, 'ne'], ['li', 1, 'tw', true]], [BACK_SPACE, commit], '- o\n- o\n'],
  ['a typed letter replaces the selection', TWO, [['p', 0, 'beta'], ['p', 1, 'Gamma', true]], ['x', commit], 'Alphax\n\ndelta\n'],
  ['an input method start only deletes', TWO, [['p', 0, 'beta'], ['p', 1, 'Gamma', true]], [{ ime: true }, commit], 'Alpha\n\ndelta\n'],
  ['pasted lines replace the selection', TWO, [['p', 0, 'beta'], ['p', 1, 'Gamma', true]], [{ paste: 'one\n# two' }], 'Alphaone\n# two\n\ndelta\n'],
  ['cut of two paragraphs', 'One *x*\n\nTwo\n\nThree\n', [['p', 0, 'One'], ['p', 1, 'Two', true]], [[CONTROL, 'x'], commit], 'Three\n', { copied: 'One *x*\n\nTwo' }],
  ['typing over a whole paragraph', 'Whole paragraph\n\nNext\n', [['p', 0, 'Whole'], ['p', 0, 'paragraph', true]], ['x', commit], 'x\n\nNext\n'],
  ['a whole paragraph deleted and committed empty', 'Whole paragraph\n\nNext\n', [['p', 0, 'Whole'], ['p', 0, 'paragraph', true]], [DELETE, commit], 'Next\n'],
  ['a heading keeps its marker', '## Big title\n', [['h2', 0, 'Big'], ['h2', 0, 'Big ', true]], [DELETE, commit], '## title\n'],
  ['a table cell into a paragraph removes the table', '| h |\n| - |\n| c |\n\nPara text\n', [['td', 0, 'c'], ['p', 0, 'Para', true]], [DELETE, commit], 'text\n'],
  ['crlf delete across', 'Alpha beta\r\n\r\nGamma delta\r\n', [['p', 0, 'beta'], ['p', 1, 'Gamma', true]], [DELETE, commit], 'Alpha\r\n\r\ndelta\r\n'],
  ['part of a table is not deleted', TABLE, [['td', 0, 'ce'], ['td', 0, 'cell', true]], [DELETE], TABLE, { hint: PARTIAL.delete }],
  ['part of a code block is not cut', CODE, [['code', 0, 'code'], ['code', 0, 'code', true]], [[CONTROL, 'x']], CODE, { hint: PARTIAL.cut, copied: null }],
  ['part of a table is not replaced', TABLE, [['td', 0, 'ce'], ['td', 0, 'cell', true]], ['y'], TABLE, { hint: PARTIAL.replace }],
  // Shift+arrows at a block's edge carry the selection out of the edited block.
  ['shift+right past the end of a block', 'Alpha\n\nbeta\n', { edit: ['p', 0, END] }, [[SHIFT, ARROW_RIGHT], [SHIFT, ARROW_RIGHT], DELETE, commit], 'Alpha\n\neta\n'],
  ['shift+down from the last line, then to the line end', 'Alpha\n\nbeta gamma\n\nLast\n', { edit: ['p', 0, 2] }, [[SHIFT, ARROW_DOWN], [SHIFT, Key.END], DELETE, commit], 'Al\n\nLast\n'],
  ['shift+left past the start of a block', 'Alpha\n\nbeta\n', { edit: ['p', 1, 0] }, [[SHIFT, ARROW_LEFT], [SHIFT, ARROW_LEFT], DELETE, commit], 'Alph\n\nbeta\n'],
  // Lines pasted while editing keep the block's prefixes.
  ['lines pasted into a quote', '> ab\n', { edit: ['blockquote p', 0, END] }, [{ paste: 'x\n# y' }], '> abx\n> # y\n'],
  ['lines pasted into a list item', '- ab\n- next\n', { edit: ['li', 0, END] }, [{ paste: 'x\n\ny' }], '- abx\n\n  y\n- next\n'],
];

test('a document selection is deleted, cut, replaced and extended as Markdown', T, async (t) => {
  const files = {};
  selectionRows.forEach(([, source, , , expected], i) => {
    files[`s${i}.md`] = source;
    files[`s${i}.expected.md`] = expected;
  });
  const app = await launchWith(t, files, { timeout: 120_000 });
  // Every copy the page makes is recorded with the text the page's copy listener put on the clipboard.
  await app.exec(() => {
    window.addEventListener('copy', (e) => (window.__copied = e.clipboardData.getData('text/plain')));
  });
  const failures = [];
  const only = process.env.KEYS_ROWS ? new RegExp(process.env.KEYS_ROWS) : null;
  for (const [i, [name, , start, steps, , check = {}]] of selectionRows.entries()) {
    if (only && !only.test(name)) continue;
    const expected = await showDoc(app, `s${i}.expected.md`);
    await showDoc(app, `s${i}.md`);
    await unlock(app);
    try {
      await app.exec(() => (window.__copied = null));
      if (Array.isArray(start)) await selectWords(app, ...start);
      else await editAt(app, ...start.edit);
      // A hint stays 1.8 s: watched from inside the page, once an earlier row's hint has gone.
      let hint = null;
      if (check.hint) {
        await app.waitFor(() => app.exec(() => !document.querySelector('[data-hint]')), { what: 'no hint left' });
        hint = await app.watch(() => document.querySelector('[data-hint]')?.textContent);
      }
      await run(app, steps);
      if (hint) {
        const shown = await app.waitFor(hint, { what: 'the hint' });
        if (shown !== check.hint) failures.push(`${name}: hint ${shown}`);
      }
      if ('copied' in check) {
        const copied = await app.exec(() => window.__copied);
        if (copied !== check.copied) failures.push(`${name}: copied ${JSON.stringify(copied)}`);
      }
      const got = await showDoc(app, `s${i}.md`);
      if (got !== expected) failures.push(`${name}: got ${got}\n  want ${expected}`);
    } catch (error) {
      failures.push(`${name}: ${error.message}`);
      await press(app, [ESCAPE]).catch(() => undefined);
    }
  }
  assert.deepEqual(failures, []);
});

test('a selected rule is deleted with Delete; a drag out of an edited block selects on; lines copied and pasted through the clipboard keep a quote', T, async (t) => {
  const files = {
    'rule.md': 'Text\n\n---\n\nEnd\n',
    'rule.expected.md': 'Text\n\nEnd\n',
    'drag.md': 'Alpha beta\n\nGamma delta\n',
    'drag.expected.md': 'Alpha\n\ndelta\n',
    'clip.md': '> ab\n\nx\n\n# y\n',
    'clip.expected.md': '> abx\n>\n> # y\n\nx\n\n# y\n',
  };
  const app = await launchWith(t, files);

  const removed = await showDoc(app, 'rule.expected.md');
  await showDoc(app, 'rule.md');
  await unlock(app);
  await (await app.driver.findElement(By.css('article.doc hr'))).click();
  await press(app, [DELETE, commit]);
  assert.equal(await showDoc(app, 'rule.md'), removed);

  // A real pointer drag from "beta" in the edited paragraph to the end of "Gamma" in the next one.
  const dragged = await showDoc(app, 'drag.expected.md');
  await showDoc(app, 'drag.md');
  await unlock(app);
  await editAt(app, 'p', 0, END);
  const [from, to] = await app.exec(() => {
    const [a, b] = document.querySelectorAll('article.doc p');
    const edge = (el, word, after) => {
      const text = [...el.childNodes].find((n) => n.nodeType === 3 && n.nodeValue.includes(word));
      const range = document.createRange();
      const i = text.nodeValue.indexOf(word);
      range.setStart(text, i);
      range.setEnd(text, i + word.length);
      const r = range.getBoundingClientRect();
      return [after ? r.right + 1 : r.left + 1, r.top + r.height / 2];
    };
    return [edge(a, 'beta', false), edge(b, 'Gamma', true)];
  });
  const origin = (await app.shell('window.inner_rect')).value;
  await app.pointerDrag([from, to].map(([x, y]) => [origin.x + x, origin.y + y]));
  await press(app, [DELETE, commit]);
  assert.equal(await showDoc(app, 'drag.md'), dragged);

  // The real clipboard: Ctrl+C puts the selection's Markdown there, Ctrl+V in a quote paragraph reads it back.
  const pasted = await showDoc(app, 'clip.expected.md');
  await showDoc(app, 'clip.md');
  await unlock(app);
  await selectWords(app, ['p', 1, 'x'], ['h1', 0, 'y', true]);
  await press(app, [[CONTROL, 'c']]);
  await editAt(app, 'blockquote p', 0, END);
  await press(app, [[CONTROL, 'v']]);
  assert.equal(await showDoc(app, 'clip.md'), pasted);
});

test('the document menu copies a selection as Markdown or as text and selects the whole document', T, async (t) => {
  const source = 'First para *here*.\n\nTarget\n';
  const files = {
    'md.md': source,
    'md.expected.md': 'First para *here*.\n\nTargetFirst para *here*.\n',
    'text.md': source,
    'text.expected.md': 'First para *here*.\n\nTargetFirst para here.\n',
    'all.md': '# A\n\n- b\n- c\n\nD\n',
    'all.expected.md': 'x\n',
  };
  const app = await launchWith(t, files);
  /** Right-clicks an element with the window manager's pointer and answers the menu item with the label. */
  const menuItem = async (selector, label) => {
    const r = await (await app.driver.findElement(By.css(selector))).getRect();
    const origin = (await app.shell('window.inner_rect')).value;
    app.xdotool('mousemove', '--sync', origin.x + Math.round(r.x + r.width / 2), origin.y + Math.round(r.y + r.height / 2));
    app.xdotool('click', '3');
    return app.waitFor(
      async () => {
        const at = await app.exec((l) => [...document.querySelectorAll('[data-ctx-menu] [data-ctx-item]')].findIndex((b) => b.textContent.startsWith(l)), label);
        return at < 0 ? null : (await app.driver.findElements(By.css('[data-ctx-menu] [data-ctx-item]')))[at];
      },
      { what: `the menu item ${label}` },
    );
  };
  for (const [name, label] of [
    ['md', 'Copy as Markdown'],
    ['text', 'Copy as text'],
  ]) {
    const expected = await showDoc(app, `${name}.expected.md`);
    await showDoc(app, `${name}.md`);
    await unlock(app);
    // A pointer drag over the paragraph's text, as a user selects.
    const [x0, x1, y] = await app.exec(() => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector('article.doc p'));
      const r = range.getBoundingClientRect();
      return [Math.round(r.left + 1), Math.round(r.right - 1), Math.round(r.top + r.height / 2)];
    });
    await app.driver.actions().move({ x: x0, y }).press().move({ x: x1, y, duration: 200 }).release().perform();
    // A real right click (WebDriver's release would also click the text and open it for editing).
    const item = await menuItem('article.doc em', label);
    await item.click();
    // The clipboard's text comes back through a real paste at the end of the second paragraph.
    await editAt(app, 'p', 1, END);
    await press(app, [[CONTROL, 'v'], commit]);
    assert.equal(await showDoc(app, `${name}.md`), expected, label);
  }

  // Select all, then typing replaces the whole document.
  const replaced = await showDoc(app, 'all.expected.md');
  await showDoc(app, 'all.md');
  await unlock(app);
  await (await menuItem('article.doc h1', 'Select all')).click();
  await press(app, ['x', commit]);
  assert.equal(await showDoc(app, 'all.md'), replaced);
});

/**
 * Steps of an input-assist row: keys as in `press` (a string of several characters is sent at once, with no
 * delay between its keys), or {paste: text}, {compose: text} (an input method's composition: WebDriver cannot
 * drive one, so its events are dispatched around the text put at the caret), {click: selector} (a real click in
 * the shown document), {settle: true} (until a long document's new rendering is there).
 */
async function assistSteps(app, steps) {
  for (const step of steps) {
    if (!step || typeof step !== 'object' || Array.isArray(step)) {
      await press(app, [step]);
      continue;
    }
    if (step.click) await (await app.driver.findElement(By.css(`article.doc ${step.click}`))).click();
    else if (step.settle) await app.waitFor(() => app.exec(() => !document.querySelector('[data-busy]') && !!document.activeElement?.classList.contains('editing')), { what: 'the new rendering', timeout: 60_000 });
    else {
      await app.exec((s) => {
        const target = document.activeElement ?? document.body;
        if (s.paste !== undefined) {
          const data = new DataTransfer();
          data.setData('text/plain', s.paste);
          target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
          return;
        }
        target.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true }));
        const range = getSelection().getRangeAt(0);
        const node = document.createTextNode(s.compose);
        range.insertNode(node);
        getSelection().collapse(node, s.compose.length);
        target.dispatchEvent(new InputEvent('input', { inputType: 'insertCompositionText', data: s.compose, isComposing: true, bubbles: true }));
        target.dispatchEvent(new CompositionEvent('compositionend', { data: s.compose, bubbles: true }));
      }, step);
    }
    await app.exec(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }
}

const LONG_PARAGRAPH = 'word '.repeat(20_000).trim();
// About 600 KB: past the length from which a document renders anew in the background after a change.
const BIG = Array.from({ length: 6000 }, (_, i) => `Filler paragraph number ${i} with some words to make it longer than most.`).join('\n\n');
const NOT_ALLOWED = 'Not allowed: <iframe>';

// name, source, [selector, index, caret offset], steps, expected source, {hint}: the hint shown. "Z" typed last
// shows where the caret stands.
const assistRows = [
  // The worked examples.
  ['dash and space make a bullet', 'A\n', ['p', 0, END], [ENTER, '-', ' ', 'Z', commit], 'A\n\n- Z\n'],
  ['a number makes a numbered item', 'step\n', ['p', 0, 0], ['1', '.', ' ', 'Z', commit], '1. Zstep\n'],
  ['the number follows the item above', '4. x\n\nstep\n', ['p', 0, 0], ['1', '.', ' ', 'Z', commit], '4. x\n5. Zstep\n'],
  ['the typed number is not used', 'step\n', ['p', 0, 0], ['7', ')', ' ', 'Z', commit], '1. Zstep\n'],
  ['hashes make a heading', 'Title\n', ['p', 0, 0], ['#', '#', ' ', 'Z', commit], '## ZTitle\n'],
  ['a quote waits for its text', 'A\n', ['p', 0, END], [ENTER, '>', ' ', 'x', 'Z', commit], 'A\n\n> xZ\n'],
  ['a quote marker alone writes nothing', 'A\n', ['p', 0, END], [ENTER, '>', ' ', ESCAPE], 'A\n'],
  ['a task box typed in an item', '- buy\n- milk\n', ['li', 0, 0], ['[', ' ', ']', ' ', 'Z', commit], '- [ ] Zbuy\n- [ ] milk\n'],
  ['a ticked task box', '- buy\n', ['li', 0, 0], ['[', 'x', ']', ' ', 'Z', commit], '- [x] Zbuy\n'],
  ['a bracket closes itself and is typed over', 'a\n', ['p', 0, END], ['(', 'Z', ')', 'Y', commit], 'a(Z)Y\n'],
  ['backspace removes a closed pair', 'a\n', ['p', 0, END], ['(', BACK_SPACE, 'Z', commit], 'aZ\n'],
  ['a second star closes with two', 'x\n', ['p', 0, END], ['*', '*', 'Z', commit], 'x**Z**\n'],
  ['two stars are typed over', 'x\n', ['p', 0, END], ['*', '*', 'Z', '*', '*', 'Y', commit], 'x**Z**Y\n'],
  ['three backticks and enter make a code block', 'A\n', ['p', 0, END], [ENTER, '`', '`', '`', ENTER, 'Z', commit], 'A\n\n```\nZ\n```\n'],
  ['backspace takes a heading back', 'Title\n', ['p', 0, 0], ['#', '#', ' ', BACK_SPACE, ESCAPE], 'Title\n'],
  ['the marker stays as typed after the undo', 'Title\n', ['p', 0, 0], ['#', '#', ' ', BACK_SPACE, 'Z', commit], '## ZTitle\n'],
  ['backspace takes a bullet back', 'A\n', ['p', 0, END], [ENTER, '-', ' ', BACK_SPACE, ESCAPE], 'A\n'],
  ['a bullet in a quote continues the quote', '> a\n', ['blockquote p', 0, END], [ENTER, '-', ' ', 'Z', commit], '> a\n>\n> - Z\n'],
  ['a task box in a new item makes a task list', '- a\n', ['li', 0, END], [ENTER, '[', ' ', ']', ' ', 'Z', commit], '- [ ] a\n- [ ] Z\n'],
  ['ctrl+z undoes a conversion', 'Title\n', ['p', 0, 0], ['#', '#', ' ', [CONTROL, 'z']], 'Title\n'],
  // The edge cases.
  ['a marker after text stays text', 'ab\n', ['p', 0, END], [' ', '-', ' ', 'Z', commit], 'ab - Z\n'],
  ['a bullet marker in a bullet item stays text', '- a\n', ['li', 0, 0], ['+', ' ', ESCAPE], '- a\n'],
  ['a number in a bullet item numbers the whole list', '- a\n- b\n- c\n', ['li', 1, 0], ['1', '.', ' ', 'Z', commit], '1. a\n2. Zb\n3. c\n'],
  ['a task box in a paragraph stays text', 'p\n', ['p', 0, 0], ['[', ' ', ']', ' ', 'Z', commit], '[ ] Zp\n'],
  ['a heading of the same level stays', '#### T\n', ['h4', 0, 0], ['#', '#', '#', '#', ' ', ESCAPE], '#### T\n'],
  ['a heading changes level', '## T\n', ['h2', 0, 0], ['#', '#', '#', '#', ' ', 'Z', commit], '#### ZT\n'],
  ['a bracket before a word closes too', 'word\n', ['p', 0, 0], ['[', 'Z', commit], '[Z]word\n'],
  ['backticks typed one after another', 'a\n', ['p', 0, END], [' ', '`', '`', '`', 'Z', commit], 'a ```Z\n'],
  ['after an arrow key the bracket is typed and backspace deletes one', 'a\n', ['p', 0, END], ['(', ARROW_LEFT, ARROW_RIGHT, ')', BACK_SPACE, BACK_SPACE, 'Z', commit], 'aZ)\n'],
  ['after a conversion an arrow key and backspace delete one', 'Title\n', ['p', 0, 0], ['#', '#', ' ', ARROW_RIGHT, BACK_SPACE, 'Z', commit], '## Zitle\n'],
  ['after a conversion another key and backspace delete one', 'Title\n', ['p', 0, 0], ['#', '#', ' ', 'x', BACK_SPACE, 'Z', commit], '## ZTitle\n'],
  ['after a conversion a click and backspace delete one', 'Title\n', ['p', 0, 0], ['#', '#', ' ', { click: 'h2' }, BACK_SPACE, 'Z', commit], '## TitlZ\n'],
  ['no assist in a table cell', '| a |\n| - |\n| c |\n', ['td', 0, 0], ['-', ' ', '(', 'Z', commit], '| a |\n| - |\n| - (Zc |\n'],
  ['no assist in a code block', '```\ncode\n```\n', ['code', 0, 0], ['#', ' ', '(', 'Z', commit], '```\n# (Zcode\n```\n'],
  ['no assist in raw HTML', '<div>\nraw\n</div>\n\nAfter\n', ['[data-htmlpos]', 0, 9], ['(', 'Z', commit], '<div>\nraw(Z\n</div>\n\nAfter\n'],
  ['no assist in the footnotes', 'a[^1]\n\n[^1]: note\n', ['[data-footnotes] li', 0, 0], ['#', ' ', '(', 'Z', commit], 'a[^1]\n\n[^1]: # (Znote\n'],
  // Line ends of the document.
  ['crlf heading', 'Title\r\n', ['p', 0, 0], ['#', '#', ' ', 'Z', commit], '## ZTitle\r\n'],
  ['crlf list numbered', '- a\r\n- b\r\n', ['li', 1, 0], ['1', '.', ' ', 'Z', commit], '1. a\r\n2. Zb\r\n'],
  ['crlf code block', 'A\r\n', ['p', 0, END], [ENTER, '`', '`', '`', ENTER, 'Z', commit], 'A\r\n\r\n```\r\nZ\r\n```\r\n'],
  ['crlf undo', 'Title\r\n', ['p', 0, 0], ['#', '#', ' ', BACK_SPACE, ESCAPE], 'Title\r\n'],
  // Input methods: a composition completes a waiting quote; a space from one converts nothing.
  ['a composition completes a quote', 'A\n', ['p', 0, END], [ENTER, '>', ' ', { compose: '日本' }, 'Z', commit], 'A\n\n> 日本Z\n'],
  ['a composed space converts nothing', 'A\n', ['p', 0, END], [ENTER, '-', { compose: ' ' }, ESCAPE], 'A\n'],
  // Bad input.
  ['keys with no delay', 'Title\n', ['p', 0, 0], ['## Z(Y)X', commit], '## Z(Y)XTitle\n'],
  ['an undo with no delay', 'Title\n', ['p', 0, 0], [`## ${BACK_SPACE}Z`, commit], '## ZTitle\n'],
  ['a pasted marker stays text', 'A\n', ['p', 0, END], [ENTER, { paste: '- ' }, ESCAPE], 'A\n'],
  ['a refused tag keeps the typed marker', 'Title\n', ['p', 0, END], [' <iframe>', Key.HOME, '#', '#', ' ', ESCAPE], 'Title\n', { hint: NOT_ALLOWED }],
  ['a very long paragraph', `${LONG_PARAGRAPH}\n`, ['p', 0, 0], ['#', ' ', 'Z', commit], `# Z${LONG_PARAGRAPH}\n`],
  ['a conversion in a 600 KB document', `Title\n\n${BIG}\n`, ['p', 0, 0], ['#', '#', ' ', 'Z', { settle: true }, 'Y', commit], `## ZYTitle\n\n${BIG}\n`],
  ['an undo at once in a 600 KB document', `Title\n\n${BIG}\n`, ['p', 0, 0], ['#', '#', ' ', BACK_SPACE, { settle: true }, ESCAPE], `Title\n\n${BIG}\n`],
  ['an undo in a 600 KB document', `Title\n\n${BIG}\n`, ['p', 0, 0], ['#', '#', ' ', { settle: true }, BACK_SPACE, { settle: true }, ESCAPE], `Title\n\n${BIG}\n`],
];

// The same keys with the assist off: markers and brackets are typed as they are.
const plainRows = [
  ['no bullet', 'A\n', ['p', 0, END], [ENTER, '-', ' ', ESCAPE], 'A\n'],
  ['no heading', 'Title\n', ['p', 0, 0], ['#', '#', ' ', BACK_SPACE, 'Z', commit], '##ZTitle\n'],
  ['no pair', 'a\n', ['p', 0, END], ['(', 'Z', commit], 'a(Z\n'],
  ['no code block', 'A\n', ['p', 0, END], [ENTER, '`', '`', '`', ENTER, 'Z', commit], 'A\n\n```\n\nZ\n'],
];

/** Runs rows of the assist table in one app; answers the failures. */
async function runAssistRows(t, rows, settings = {}) {
  const files = {};
  rows.forEach(([, source, , , expected], i) => {
    files[`a${i}.md`] = source;
    files[`a${i}.expected.md`] = expected;
  });
  const app = await launchWith(t, files, { timeout: 120_000, settings });
  const failures = [];
  const only = process.env.KEYS_ROWS ? new RegExp(process.env.KEYS_ROWS) : null;
  for (const [i, [name, , [selector, index, offset], steps, , check = {}]] of rows.entries()) {
    if (only && !only.test(name)) continue;
    try {
      const expected = await showDoc(app, `a${i}.expected.md`);
      await showDoc(app, `a${i}.md`);
      await unlock(app);
      await editAt(app, selector, index, offset);
      let hint = null;
      if (check.hint) {
        await app.waitFor(() => app.exec(() => !document.querySelector('[data-hint]')), { what: 'no hint left' });
        hint = await app.watch(() => document.querySelector('[data-hint]')?.textContent);
      }
      await assistSteps(app, steps);
      if (hint) {
        const shown = await app.waitFor(hint, { what: 'the hint' });
        if (shown !== check.hint) failures.push(`${name}: hint ${shown}`);
      }
      const got = await showDoc(app, `a${i}.md`);
      if (got !== expected) {
        // Long documents: the first place where they differ.
        let at = 0;
        while (got[at] === expected[at]) at++;
        failures.push(`${name}: got …${got.slice(Math.max(0, at - 200), at + 200)}\n  want …${expected.slice(Math.max(0, at - 200), at + 200)}`);
      }
    } catch (error) {
      failures.push(`${name}: ${error.message}`);
      await press(app, [ESCAPE]).catch(() => undefined);
    }
  }
  return failures;
}

test('input assist converts typed markers, closes pairs and takes a conversion back with one key', T, async (t) => {
  assert.deepEqual(await runAssistRows(t, assistRows), []);
});

test('with input assist off, markers and brackets are typed as they are', T, async (t) => {
  assert.deepEqual(await runAssistRows(t, plainRows, { inputAssist: false }), []);
});

test('screenshots of converted blocks with the caret in them, light and dark', T, async (t) => {
  // name, place, keys: each conversion leaves its session open for the picture (and stays in the source)
  const shots = [
    ['heading', ['p', 0, 0], ['#', '#', ' ']],
    ['list', ['p', 0, 0], ['-', ' ']],
    ['task', ['li', 0, 0], ['[', ' ', ']', ' ']],
    ['code', ['h2', 0, END], [ENTER, '`', '`', '`', ENTER, 'let x = 1']],
  ];
  for (const theme of ['light', 'dark']) {
    const app = await launchWith(t, { 'shots.md': 'Heading text\n\nA paragraph\n\n- buy milk\n- bread\n' }, { settings: { theme } });
    await app.setSize(900, 600);
    for (const [name, [selector, index, offset], keys] of shots) {
      await showDoc(app, 'shots.md');
      await unlock(app);
      await editAt(app, selector, index, offset);
      await press(app, keys);
      await app.exec(() => new Promise((done) => setTimeout(done, 300)));
      await app.screenshot(`${theme}-${name}`);
      await press(app, [ESCAPE]);
    }
  }
});
