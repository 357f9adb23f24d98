import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../../common/bridge';
import { createFakeBridge } from '../../common/testing/fakeBridge';
import { INSERT_MARK } from '../../common/constants';
import { renderContent } from '../../render/testing/engine';
import { activeTabOf, finishRender, RENDER_LATER_CHARS, renderPending, type Tab, type View } from '../model';
import { useKeyPath } from '../keyPath';
import { useWindowState, WindowStore } from '../windowStore';
import { EditController } from './controller';
import type { EditingState } from './editSession';
import { useEditingListeners } from './useEditingListeners';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PATH = '/w/doc.md';

/** The controller with its open session as a field, as the tests read it. */
type Editing = EditController & { readonly editing: EditingState };

interface World {
  editing: Editing;
  setViews: (change: (views: View[]) => View[]) => void;
  views: () => View[];
  lockedOps: string[];
  hints: string[];
  notices: string[];
  /** Texts readied for a rendering soon to come. */
  readied: string[];
  /** While `until` is set, a readying lasts until it settles. */
  holdReadying: { until: Promise<void> | null };
}

let root: Root | null = null;
let container: HTMLElement;
let world: World;

function tabOf(source: string, locked: boolean): Tab {
  return { path: PATH, name: 'doc.md', content: renderContent(source), source, saved: source, dirty: false, mtime: 1, locked, seq: 0 };
}

/** A window store with one view showing one document and its editing controller. */
function makeWindow(source: string, locked: boolean, later?: (() => void)[]): World {
  const lists = {
    lockedOps: [] as string[],
    hints: [] as string[],
    notices: [] as string[],
    readied: [] as string[],
    holdReadying: { until: null as Promise<void> | null },
  };
  const store = new WindowStore(
    {
      render: (text) => ({ content: renderContent(text), notice: null }),
      renderNow: (text) => renderContent(text),
      prepareRender: async (text) => {
        lists.readied.push(text);
        await lists.holdReadying.until;
      },
      showNotice: (text) => void lists.notices.push(text),
    },
    [{ id: 1, tabs: [tabOf(source, locked)], activePath: PATH, frac: 1, epoch: 0 }],
  );
  // Background renders wait in the list until the test runs them.
  if (later) {
    store.renderLater = (text) => {
      if (text.length < RENDER_LATER_CHARS) return null;
      const serial = later.length + 1;
      later.push(() => store.setViews((list) => finishRender(list, serial, renderContent(text))));
      return serial;
    };
  }
  store.showHint = (msg) => void lists.hints.push(msg);
  store.onLockedOp = (path) => void lists.lockedOps.push(path);
  const edit = new EditController(store);
  Object.defineProperty(edit, 'editing', { get: () => store.get().editing });
  return { editing: edit as Editing, setViews: store.setViews, views: store.views, ...lists };
}

/** The document of the window, run by the editing controller and the page's key path. */
function Window({ w }: { w: World }) {
  const edit = w.editing;
  useEditingListeners(edit);
  useKeyPath([edit.onKey]);
  const views = useWindowState(edit.store, (s) => s.views);
  const tab = activeTabOf(views[0])!;
  return (
    <section data-view-id="1">
      <div className="doc-scroll">
        <article key={tab.seq} className="doc">
          {tab.content}
        </article>
      </div>
    </section>
  );
}

function open(source: string, locked = false, later?: (() => void)[]) {
  world = makeWindow(source, locked, later);
  act(() => {
    root = createRoot(container);
    root.render(<Window w={world} />);
  });
}

const source = () => activeTabOf(world.views()[0])!.source;
const doc = () => container.querySelector('article.doc')!;
const block = (i = 0) => doc().querySelectorAll<HTMLElement>('[data-pos]')[i];

function click(el: Element) {
  act(() => {
    el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 5, clientY: 5 }));
    el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
  });
}

function pressOutside() {
  act(() => {
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  });
}

function key(target: Element, name: string, mods: Partial<KeyboardEventInit> = {}) {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...mods });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

/** Types at the end of the edited element. */
function typeAtEnd(el: HTMLElement, text: string) {
  act(() => {
    el.append(text);
  });
}

beforeEach(() => {
  setBridge(createFakeBridge());
  container = document.createElement('div');
  document.body.replaceChildren(container);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  setBridge(null);
});

describe('sessions in a window', () => {
  it('a click on a locked document gives the lock refusal and writes nothing', () => {
    open('Para \\*x\\*\n', true);
    click(block());
    expect(world.lockedOps).toEqual([PATH]);
    expect(world.editing.editing).toBeNull();
    expect(block().hasAttribute('contenteditable')).toBe(false);
    expect(source()).toBe('Para \\*x\\*\n');
  });

  it('a click opens a session; a press outside commits the typing as one undo step', () => {
    open('First &amp; \\*x\\*\n\nSecond\n');
    click(block());
    const view = container.querySelector('.doc-scroll')!;
    expect(block().classList.contains('editing')).toBe(true);
    expect(block().getAttribute('contenteditable')).toBe('true');
    // The view is marked while the session lasts: the style sheet keys its editing cues on it.
    expect(view.hasAttribute('data-editing')).toBe(true);
    typeAtEnd(block(), ' more');
    pressOutside();
    expect(view.hasAttribute('data-editing')).toBe(false);
    expect(source()).toBe('First &amp; \\*x\\* more\n\nSecond\n');
    expect(world.editing.undo.size(PATH)).toBe(1);
    expect(activeTabOf(world.views()[0])!.dirty).toBe(true);
    expect(world.editing.editing).toBeNull();
  });

  it('the document after a commit equals a fresh render of the same source', () => {
    open('# Title\n\nText *a* and `b`\n\n- item\n');
    click(block(1));
    typeAtEnd(block(1), ' c');
    pressOutside();
    const fresh = document.createElement('div');
    const other = createRoot(fresh);
    act(() => other.render(<article className="doc">{renderContent(source()!)}</article>));
    expect(doc().outerHTML).toBe(fresh.querySelector('article')!.outerHTML);
    act(() => other.unmount());
  });

  it('the first input and a pause in typing ready the text a commit would write, one readying at a time; a session left before readies nothing', async () => {
    const pause = () => new Promise((resolve) => setTimeout(resolve, 300));
    const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
    const type = (text: string) =>
      act(() => {
        block(0).append(text);
        block(0).dispatchEvent(new InputEvent('input', { bubbles: true }));
      });
    open('One *a*\n\nTwo\n');
    click(block(0));
    let release = () => {};
    world.holdReadying.until = new Promise((resolve) => (release = resolve));
    type('!');
    expect(world.readied).toEqual([]);
    await tick();
    expect(world.readied).toEqual(['One *a*!\n\nTwo\n']);
    type('?');
    await pause();
    // The pause's readying waits for the first to end.
    expect(world.readied).toHaveLength(1);
    release();
    await tick();
    expect(world.readied).toEqual(['One *a*!\n\nTwo\n', 'One *a*!?\n\nTwo\n']);
    pressOutside();
    expect(source()).toBe('One *a*!?\n\nTwo\n');
    click(block(1));
    type('x');
    pressOutside();
    await pause();
    expect(world.readied).toHaveLength(2);
  });

  it('leaving without typing changes nothing and adds no undo step', () => {
    open('A \\*b\\* &lt;c&gt;\n');
    click(block());
    pressOutside();
    expect(source()).toBe('A \\*b\\* &lt;c&gt;\n');
    expect(world.editing.undo.size(PATH)).toBe(0);
  });

  it('entering a block turns on neither undo nor save; its first input does, for that session only', () => {
    open('One\n\nTwo\n');
    const state = () => {
      const tab = activeTabOf(world.views()[0])!;
      return { undo: world.editing.undoState(tab).canUndo, typed: world.editing.typedPath() };
    };
    click(block(0));
    expect(state()).toEqual({ undo: false, typed: null });
    act(() => {
      block(0).append('!');
      block(0).dispatchEvent(new InputEvent('input', { bubbles: true }));
    });
    expect(state()).toEqual({ undo: true, typed: PATH });
    click(block(1));
    expect(world.editing.editing).toMatchObject({ kind: 'block' });
    expect(state()).toEqual({ undo: true, typed: null }); // the committed step is undoable; the new session is not typed
    key(block(1), 'Escape');
    act(() => world.editing.undoRedo(false));
    click(block(0));
    expect(state()).toEqual({ undo: false, typed: null });
  });

  it('undo and redo swap whole texts; undo during a session commits it first', () => {
    open('one\n');
    click(block());
    typeAtEnd(block(), ' two');
    act(() => world.editing.undoRedo(false));
    expect(source()).toBe('one\n');
    expect(world.editing.editing).toBeNull();
    act(() => world.editing.undoRedo(true));
    expect(source()).toBe('one two\n');
    expect(world.editing.undoState(activeTabOf(world.views()[0]))).toEqual({ canUndo: true, canRedo: false });
  });

  it('undo right after typing a block back to its text of two steps ago keeps that text', () => {
    open('A\n');
    click(block());
    typeAtEnd(block(), 'B');
    pressOutside();
    expect(source()).toBe('AB\n');
    click(block());
    act(() => {
      block().textContent = 'A';
    });
    act(() => world.editing.undoRedo(false));
    expect(source()).toBe('A\n');
    expect(world.editing.undo.export(PATH)).toEqual({ undo: [], redo: ['AB\n'] });
    expect(activeTabOf(world.views()[0])!.dirty).toBe(false);
    act(() => world.editing.undoRedo(true));
    expect(source()).toBe('AB\n');
  });

  it('undo on a locked document only gives the refusal', () => {
    open('x\n', true);
    act(() => world.editing.undoRedo(false));
    expect(world.lockedOps).toEqual([PATH]);
    expect(world.editing.undoState(activeTabOf(world.views()[0]))).toEqual({ canUndo: false, canRedo: false });
  });

  it('a new disallowed tag is refused with the caret kept and the source untouched', () => {
    open('Hello\n');
    click(block());
    typeAtEnd(block(), ' <script>');
    const edited = block();
    key(edited, 'Enter', { ctrlKey: true });
    expect(source()).toBe('Hello\n');
    expect(world.notices).toEqual(['Only allowed tags and attributes can be used']);
    expect(world.hints).toEqual(['Not allowed: <script>']);
    expect(world.editing.editing).toMatchObject({ kind: 'block', pos: '0:5' });
    expect(edited.classList.contains('editing')).toBe(true);
    const sel = window.getSelection()!;
    expect(edited.contains(sel.anchorNode)).toBe(true);
    expect((sel.anchorNode!.nodeValue ?? '').slice(sel.anchorOffset)).toBe(' <script>'.slice(1));
  });

  it('Escape cancels: the typing disappears and nothing is written', () => {
    open('Keep\n');
    click(block());
    typeAtEnd(block(), ' gone');
    key(block(), 'Escape');
    expect(source()).toBe('Keep\n');
    expect(block().textContent).toBe('Keep');
    expect(world.editing.editing).toBeNull();
  });

  it('Shift+Enter: a hint in a heading, a hard break elsewhere', () => {
    open('# Head\n\nPara\n');
    click(block(0));
    key(block(0), 'Enter', { shiftKey: true });
    expect(world.hints).toEqual(['Line breaks cannot be inserted in headings']);
    expect(block(0).querySelector('br')).toBeNull();
    click(block(1));
    key(block(1), 'Enter', { shiftKey: true });
    typeAtEnd(block(1), 'next');
    key(block(1), 'Enter', { ctrlKey: true });
    expect(source()).toBe('# Head\n\nPara\\\nnext\n');
  });

  it('a press on another block after a change opens that block again at the point', () => {
    open('One\n\nTwo\n');
    click(block(0));
    typeAtEnd(block(0), '!');
    const second = block(1);
    const at = vi.fn(() => block(1));
    document.elementFromPoint = at;
    act(() => {
      second.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: 9, clientY: 9 }));
    });
    delete (document as { elementFromPoint?: unknown }).elementFromPoint;
    expect(at).toHaveBeenCalledWith(9, 9);
    expect(source()).toBe('One!\n\nTwo\n');
    expect(world.editing.editing).toMatchObject({ kind: 'block', pos: '6:9' });
    expect(block(1).classList.contains('editing')).toBe(true);
  });

  it('a view held by a feature (the read-aloud panel) takes no session and no lock refusal, from a click or a replayed press', () => {
    open('One\n\nTwo\n', true);
    world.editing.addViewGuard((id) => id === 1);
    click(block());
    expect(world.lockedOps).toEqual([]);
    act(() => root!.unmount());

    open('One\n\nTwo\n');
    let held = false;
    world.editing.addViewGuard((id) => held && id === 1);
    click(block(0));
    typeAtEnd(block(0), '!');
    // The view becomes held while a session is open; the press that commits it is not replayed into a session.
    held = true;
    document.elementFromPoint = () => block(1);
    act(() => {
      block(1).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: 9, clientY: 9 }));
    });
    delete (document as { elementFromPoint?: unknown }).elementFromPoint;
    expect(source()).toBe('One!\n\nTwo\n');
    expect(world.editing.editing).toBeNull();
    click(block(1));
    expect(world.editing.editing).toBeNull();
  });

  it('pasting rich HTML types its plain text only', () => {
    open('Text\n');
    click(block());
    const event = new Event('paste', { bubbles: true, cancelable: true });
    const data: Record<string, string> = { 'text/html': '<b onclick="x()">bold</b><script>y()</script>', 'text/plain': ' bold' };
    Object.defineProperty(event, 'clipboardData', { value: { items: [], getData: (type: string) => data[type] ?? '' } });
    act(() => {
      block().dispatchEvent(event);
    });
    expect(block().querySelector('b, script')).toBeNull();
    pressOutside();
    expect(source()).toBe('Text bold\n');
  });

  it('a session whose text changed under it (a reload) writes nothing', () => {
    open('One\n\nTwo\n');
    click(block(1));
    typeAtEnd(block(1), ' typed');
    const reloaded = 'New first\n\nOne\n\nTwo\n';
    act(() =>
      world.setViews((views) =>
        views.map((v) => ({ ...v, tabs: v.tabs.map((t) => ({ ...t, source: reloaded, content: renderContent(reloaded), seq: (t.seq ?? 0) + 1 })) })),
      ),
    );
    act(() => {
      world.editing.commitEdit();
    });
    expect(source()).toBe(reloaded);
    expect(world.editing.undo.size(PATH)).toBe(0);
  });

  it('pasting lines into a paragraph commits them as Markdown', () => {
    open('Text\n');
    click(block());
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: { items: [], getData: () => 'x\n# y' } });
    act(() => {
      block().dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(source()).toBe('Textx\n# y\n');
    expect(source()).not.toContain(INSERT_MARK);
  });

  it('the click chain: a rule is selected, non-editable parts say so, cells and code open their sessions', () => {
    open('Para\n\n***\n\n- a\n  - nested\n\n| h |\n| - |\n| c |\n\n```js\nx\n```\n');
    click(doc().querySelector('hr')!);
    expect(window.getSelection()!.toString()).toBe('');
    expect(window.getSelection()!.getRangeAt(0).cloneContents().querySelector('hr')).not.toBeNull();
    expect(world.hints).toEqual(['Delete horizontal rule (Delete)']);
    click(doc().querySelector('li[data-noedit]')!.firstChild!.parentElement!);
    expect(world.hints[1]).toBe('This part cannot be edited');
    expect(world.editing.editing).toBeNull();
    click(doc().querySelector('td')!);
    expect(world.editing.editing).toMatchObject({ kind: 'cell' });
    click(doc().querySelector('code[data-codepos]')!);
    expect(world.editing.editing).toMatchObject({ kind: 'code', pos: '46:57' });
    expect(doc().querySelector<HTMLInputElement>('[data-code-lang]')!.value).toBe('js');
    expect(doc().querySelector('.blk-lang')!.hasAttribute('hidden')).toBe(true);
  });

  it('a document without blocks starts its first block at a click anywhere in its area', () => {
    const rows: { text: string; locked: boolean; on: () => Element; opens: boolean }[] = [
      { text: '', locked: false, on: () => container.querySelector('.doc-scroll')!, opens: true },
      { text: '\n\n', locked: false, on: () => doc(), opens: true },
      { text: '', locked: true, on: () => doc(), opens: false },
      // With blocks, a click beside them opens nothing: the add-block button is the way in.
      { text: 'Para\n', locked: false, on: () => container.querySelector('.doc-scroll')!, opens: false },
    ];
    for (const row of rows) {
      open(row.text, row.locked);
      click(row.on());
      expect(world.editing.editing, JSON.stringify(row.text)).toEqual(
        row.opens ? expect.objectContaining({ kind: 'insert', beforeKey: null }) : null,
      );
      expect(world.lockedOps).toEqual(row.locked ? [PATH] : []);
      if (row.opens) {
        const phantom = world.editing.editedElement(world.editing.editing as never) as HTMLElement;
        typeAtEnd(phantom, 'First words');
        pressOutside();
        expect(source()).toBe(`${row.text}First words\n`);
      }
      act(() => root?.unmount());
      root = null;
    }
  });

  it('a press on a fold toggle folds and unfolds its section, locked or not, committing an open edit first', () => {
    const folded = () => [...(world.editing.store.get().collapsed.get(PATH) ?? [])];
    for (const [locked, editFirst] of [[true, false], [false, false], [false, true]] as const) {
      open('# One\n\nText\n\n# Two\n\nMore\n', locked);
      if (editFirst) {
        click(block(1));
        typeAtEnd(block(1), ' typed');
      }
      const toggle = () => doc().querySelectorAll('.md-toggle')[1];
      click(toggle());
      expect(folded(), `locked ${locked}, edit ${editFirst}`).toEqual([doc().querySelectorAll('.md-section')[1].getAttribute('data-secid')]);
      expect(world.editing.editing).toBeNull();
      if (editFirst) expect(source()).toBe('# One\n\nText typed\n\n# Two\n\nMore\n');
      click(toggle());
      expect(folded()).toEqual([]);
      act(() => root?.unmount());
      root = null;
    }
  });

  it('link clicks never navigate; only http and https open in the browser', () => {
    const fake = createFakeBridge();
    setBridge(fake);
    open('[a](https://x.y) [b](javascript:alert) [c](file:///etc)\n', true);
    for (const link of Array.from(doc().querySelectorAll('a'))) {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true });
      act(() => {
        link.dispatchEvent(event);
      });
      expect(event.defaultPrevented).toBe(true);
    }
    expect(fake.openedUrls).toEqual(['https://x.y']);
    expect(world.lockedOps).toEqual([]);
  });
});

/** Selects from a word in one block to a word in another (after the second word). */
function selectWords(fromBlock: number, from: string, toBlock: number, to: string) {
  const at = (el: Element, word: string, after: boolean): [Node, number] => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const i = n.nodeValue!.indexOf(word);
      if (i >= 0) return [n, i + (after ? word.length : 0)];
    }
    throw new Error(`${word} not found`);
  };
  const blocks = doc().querySelectorAll('[data-diffpos]:not(ul):not(ol)');
  const range = document.createRange();
  range.setStart(...at(blocks[fromBlock], from, false));
  range.setEnd(...at(blocks[toBlock], to, true));
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(range);
}

function paste(target: Element, text: string) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { items: [], getData: () => text } });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe('a long document renders anew in the background', () => {
  it('keeps the previous rendering, opens no session and deletes nothing until the new one is there', () => {
    const later: (() => void)[] = [];
    const tail = `${'word '.repeat(RENDER_LATER_CHARS / 5)}end\n`;
    open(`First\n\nSecond\n\n${tail}`, false, later);
    click(block(0));
    typeAtEnd(block(0), ' more');
    pressOutside();
    expect(source()).toBe(`First more\n\nSecond\n\n${tail}`);
    expect(renderPending(activeTabOf(world.views()[0]))).toBe(true);
    expect(later).toHaveLength(1);
    expect(block(0).textContent).toBe('First');
    // No session on the previous rendering: its positions are not the source's.
    click(block(1));
    expect(block(1).hasAttribute('contenteditable')).toBe(false);
    act(() => later[0]());
    expect(renderPending(activeTabOf(world.views()[0]))).toBe(false);
    expect(block(0).textContent).toBe('First more');
    // A click on the previous rendering opened nothing, now either.
    expect(world.editing.editing).toBeNull();
    expect(block(1).hasAttribute('contenteditable')).toBe(false);
  });
});

describe('a document selection outside a session', () => {
  const TWO = 'Alpha beta\n\nGamma delta\n';

  it.each<[string, (target: Element) => Event, string, boolean]>([
    ['Delete', (t) => key(t, 'Delete'), 'Alpha\n\ndelta\n', true],
    ['Backspace', (t) => key(t, 'Backspace'), 'Alpha\n\ndelta\n', true],
    ['a typed letter', (t) => key(t, 'x'), 'Alphax\n\ndelta\n', true],
    ['Ctrl+X', (t) => key(t, 'X', { ctrlKey: true }), 'Alpha\n\ndelta\n', true],
    // The input method goes on composing into the session that follows.
    ['an input method starting', (t) => key(t, 'Process'), 'Alpha\n\ndelta\n', false],
    ['pasted lines', (t) => paste(t, 'one\n\n# two'), 'Alphaone\n\n# two\n\ndelta\n', true],
  ])('%s replaces the selection and edits on at the seam', async (_name, act1, expected, prevented) => {
    open(TWO);
    selectWords(0, 'beta', 1, 'Gamma');
    const event = act1(document.body);
    expect(event.defaultPrevented).toBe(prevented);
    // Multi-line text commits itself right after the session opened.
    await act(async () => undefined);
    act(() => {
      world.editing.commitEdit();
    });
    expect(source()).toBe(expected);
    // The deletion is one undo step of its own, before the typing.
    expect(world.editing.undo.peek(PATH, false, world.editing.undo.size(PATH) - 1)).toBe(TWO);
  });

  it('typing over a whole paragraph edits it with only that text; nothing changes before the commit', () => {
    open(TWO);
    selectWords(0, 'Alpha', 0, 'beta');
    key(document.body, 'x');
    expect(source()).toBe(TWO);
    expect(world.editing.editing).toMatchObject({ kind: 'block', pos: '0:10', clear: true });
    act(() => {
      world.editing.commitEdit();
    });
    expect(source()).toBe('x\n\nGamma delta\n');
  });

  it.each([
    ['Delete', {}, 'Cannot delete only part of a table or code block'],
    ['x', { ctrlKey: true }, 'Cannot cut only part of a table or code block'],
    ['y', {}, 'Cannot replace only part of a table or code block'],
  ])('%s inside one code block is refused with its hint, the source and clipboard untouched', (name, mods, hint) => {
    const code = 'Intro\n\n```\nsome code here\n```\n';
    open(code);
    const text = doc().querySelector('code')!.firstChild!;
    const range = document.createRange();
    range.setStart(text, 5);
    range.setEnd(text, 9);
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    const copy = vi.fn();
    document.addEventListener('copy', copy);
    const event = key(document.body, name, mods);
    document.removeEventListener('copy', copy);
    expect(event.defaultPrevented).toBe(true);
    expect(world.hints).toEqual([hint]);
    expect(copy).not.toHaveBeenCalled();
    expect(source()).toBe(code);
    expect(world.editing.editing).toBeNull();
  });

  it('a locked document gives the lock refusal; a collapsed caret and keys in fields do nothing', () => {
    open(TWO, true);
    selectWords(0, 'beta', 1, 'Gamma');
    expect(key(document.body, 'Delete').defaultPrevented).toBe(true);
    expect(world.lockedOps).toEqual([PATH]);
    act(() => root?.unmount());
    open(TWO);
    getSelection()!.collapse(block().firstChild!, 2);
    expect(key(document.body, 'Delete').defaultPrevented).toBe(false);
    selectWords(0, 'beta', 1, 'Gamma');
    const input = document.createElement('input');
    document.body.append(input);
    expect(key(input, 'x').defaultPrevented).toBe(false);
    expect(source()).toBe(TWO);
  });

  it('select all commits the session and selects the document; Delete then empties it', () => {
    open('One\n\nTwo\n');
    click(block(1));
    typeAtEnd(block(1), ' typed');
    let selected = false;
    act(() => {
      selected = world.editing.selectDocument();
    });
    expect(selected).toBe(true);
    expect(source()).toBe('One\n\nTwo typed\n');
    expect(getSelection()!.toString()).toMatch(/^One\s+Two typed\s*$/);
    key(document.body, 'Delete');
    expect(source()).toBe('');
    expect(world.editing.editing).toMatchObject({ kind: 'insert', beforeKey: null });
  });

  it('a drag out of the edited block commits it and selects on into the next block', () => {
    open('One\n\nTwo\n');
    click(block(0));
    typeAtEnd(block(0), '!');
    getSelection()!.collapse(block(0).firstChild!, 1);
    const move = (target: Element, buttons: number) =>
      act(() => {
        target.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, cancelable: true, buttons, clientX: 9, clientY: 9 }));
      });
    const fromPoint = vi.fn(() => {
      const r = document.createRange();
      r.setStart(block(1).firstChild!, 2);
      return r;
    });
    Object.defineProperty(document, 'caretRangeFromPoint', { configurable: true, value: fromPoint });
    try {
      act(() => {
        block(0).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 }));
      });
      move(block(0), 1);
      expect(source()).toBe('One\n\nTwo\n');
      move(block(1), 1);
      expect(source()).toBe('One!\n\nTwo\n');
      expect(world.editing.editing).toBeNull();
      const sel = getSelection()!;
      expect([sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset]).toEqual([block(0).firstChild, 1, block(1).firstChild, 2]);
      // The release lands further on without a move there first: the selection still ends at the release.
      fromPoint.mockImplementation(() => {
        const r = document.createRange();
        r.setStart(block(1).firstChild!, 3);
        return r;
      });
      act(() => {
        block(1).dispatchEvent(new MouseEvent('mouseup', { bubbles: true, clientX: 9, clientY: 9 }));
      });
      expect([sel.focusNode, sel.focusOffset]).toEqual([block(1).firstChild, 3]);
      key(document.body, 'Delete');
      expect(source()).toBe('O\n');
    } finally {
      delete (document as { caretRangeFromPoint?: unknown }).caretRangeFromPoint;
    }
  });

  it('a composition over the selection deletes it', () => {
    open(TWO);
    selectWords(0, 'beta', 1, 'Gamma');
    act(() => {
      document.body.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    });
    expect(world.editing.editing).toMatchObject({ kind: 'block', pos: '0:5' });
    expect(source()).toBe('Alpha\n\ndelta\n');
  });
});

describe('pasting lines while editing', () => {
  it.each([
    ['a quote paragraph', '> ab\n', 'blockquote p', 'x\n# y', '> abx\n> # y\n'],
    ['a list item', '- ab\n- next\n', 'li', 'x\n\ny', '- abx\n\n  y\n- next\n'],
    ['a task item in a quote', '> - [ ] ab\n', 'li', 'x\ny', '> - [ ] abx\n>   y\n'],
    ['a CRLF document', 'ab\r\n', 'p', 'x\ny', 'abx\r\ny\r\n'],
  ])('into %s the lines keep the block’s prefixes', (_name, text, selector, pasted, expected) => {
    open(text);
    const el = doc().querySelector(selector)!;
    click(el);
    const edited = doc().querySelector<HTMLElement>('.editing')!;
    getSelection()!.selectAllChildren(edited);
    getSelection()!.collapseToEnd();
    expect(paste(edited, pasted).defaultPrevented).toBe(true);
    expect(source()).toBe(expected);
  });
});
