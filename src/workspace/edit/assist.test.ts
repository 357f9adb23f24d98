import { afterEach, describe, expect, it } from 'vitest';
import { DocBudget } from '../history/budget';
import type { View } from '../model';
import { createInputAssist } from './assist';
import { sessionOf, type EditingState, type EditSession } from './editSession';
import { UndoStore } from './undo';

const PATH = '/doc.md';

let listening: ((e: Event) => void) | null = null;
afterEach(() => {
  document.body.replaceChildren();
  if (listening) document.removeEventListener('input', listening);
});

/**
 * A paragraph "Title" in a block session whose user typed "## " before it, converted by a stand-in block-type
 * change that writes the heading as the real one does (source and one undo step).
 */
function converted() {
  const p = document.createElement('p');
  p.contentEditable = 'true';
  p.textContent = '##\u00a0Title';
  document.body.append(p);
  const caret = document.createRange();
  caret.setStart(p.firstChild!, 3);
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(caret);
  const before: EditSession = { viewId: 1, path: PATH, kind: 'block', pos: '0:5', caret: 'end', html0: null };
  const world = { state: before as EditingState, source: 'Title\n', undo: new UndoStore(new DocBudget()) };
  const assist = createInputAssist(
    {
      editingRef: { get current() { return world.state; } },
      setEditing: (next) => void (world.state = next),
      editedElement: () => p,
      getViews: () => [{ id: 1, tabs: [{ path: PATH, source: world.source }] } as unknown as View],
      hasDisallowedHtml: () => false,
      setSource: () => undefined,
      commitEdit: () => ({ changed: false }),
      cancelEdit: () => undefined,
      undo: world.undo,
      changeBlockType: (kind) => {
        world.undo.push(PATH, world.source);
        world.source = `## ${p.textContent}\n`;
        world.state = { ...before, pos: `0:${world.source.length - 1}`, caret: 'start' };
        return kind === 'h2';
      },
      restoreSource: (_path, text) => void (world.source = text),
    },
    () => false,
  );
  listening = assist.input;
  document.addEventListener('input', assist.input);
  // The webview stored the typed space as a no-break space.
  p.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: '\u00a0', bubbles: true }));
  return { p, world, assist, before };
}

const key = (name: string, init: KeyboardEventInit = {}) => new KeyboardEvent('keydown', { key: name, cancelable: true, ...init });

describe('input assist', () => {
  it('converts a typed marker: the marker leaves the element, the source is written', () => {
    const { p, world } = converted();
    expect(p.textContent).toBe('Title');
    expect(world.source).toBe('## Title\n');
  });

  // name, what happens between the conversion and the Backspace, whether the Backspace takes the conversion back
  const between: [string, (c: ReturnType<typeof converted>) => void, boolean][] = [
    ['nothing', () => undefined, true],
    ['Shift alone', (c) => c.assist.keyFirst(key('Shift'), sessionOf(c.world.state)!), true],
    ['another key', (c) => c.assist.keyFirst(key('x'), sessionOf(c.world.state)!), false],
    ['an input', (c) => c.p.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: 'x', bubbles: true })), false],
    ['a mouse press', (c) => c.assist.press(), false],
    ['a reload of the file', (c) => void (c.world.source = 'Other\n'), false],
    ['another session', (c) => void (c.world.state = { ...c.before, pos: '0:1' }), false],
  ];
  it.each(between)('backspace after %s', (_name, step, takesBack) => {
    const c = converted();
    step(c);
    const source = c.world.source;
    const e = key('Backspace');
    expect(c.assist.keyFirst(e, sessionOf(c.world.state)!)).toBe(takesBack);
    expect(e.defaultPrevented).toBe(takesBack);
    if (!takesBack) return expect(c.world.source).toBe(source);
    // The source, its undo list and the session are those from before, with the marker shown again.
    expect(c.world.source).toBe('Title\n');
    expect(c.world.undo.size(PATH)).toBe(0);
    const session = sessionOf(c.world.state)!;
    expect([session.pos, session.caret, session.html]).toEqual(['0:5', { offset: 3 }, '##&nbsp;Title']);
  });

  it('a Backspace with a modifier does not take the conversion back', () => {
    const c = converted();
    expect(c.assist.keyFirst(key('Backspace', { ctrlKey: true }), sessionOf(c.world.state)!)).toBe(false);
    expect(c.world.source).toBe('## Title\n');
  });
});
