// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { installFakeBridge } from '../../common/testing/fakeBridge';
import { EditController } from '../edit/controller';
import type { EditSession } from '../edit/editSession';
import type { Tab } from '../model';
import { WindowStore } from '../windowStore';
import { insertDroppedImages } from './droppedImages';

const DOC = '/home/u/notes/doc.md';

function windowWith(source: string, extra: Partial<Tab> = {}) {
  const tab: Tab = { path: DOC, name: 'doc.md', content: null, source, saved: source, dirty: false, mtime: 1, locked: false, ...extra };
  const store = new WindowStore({ render: (s) => ({ content: s, notice: null }) }, [{ id: 1, tabs: [tab], activePath: DOC, frac: 1, epoch: 0 }]);
  const hints: string[] = [];
  store.showHint = (msg) => void hints.push(msg);
  const edit = new EditController(store);
  return { store, edit, hints, source: () => store.sourceOf(DOC) };
}

beforeEach(() => void installFakeBridge());
afterEach(() => setBridge(null));

describe('images dropped without an open edit', () => {
  it.each([
    ['one image beside the document', '# T\n', ['/home/u/notes/a.png'], '# T\n\n![](a.png)\n'],
    ['a CRLF document keeps CRLF', '# T\r\n', ['/home/u/pics/a.png'], '# T\r\n\r\n![](../pics/a.png)\r\n'],
    ['names with blanks go in angle brackets', '# T\n', ['/home/u/notes/my pic.png'], '# T\n\n![](<my pic.png>)\n'],
    ['several images: paragraphs in drop order', '# T\n', ['/home/u/notes/b.png', '/home/u/notes/a.gif'], '# T\n\n![](b.png)\n\n![](a.gif)\n'],
  ])('%s', (_, before, paths, after) => {
    const w = windowWith(before);
    insertDroppedImages(w.edit, 1, paths);
    expect(w.source()).toBe(after);
    expect(w.store.undo.size(DOC)).toBe(1);
    expect(w.store.views()[0].tabs[0].dirty).toBe(true);
  });

  it.each([
    ['a locked document', { locked: true }, null],
    ['a failed load', { source: null }, null],
    ['a document shown as an earlier version', {}, DOC],
  ])('%s takes nothing', (_, extra, shownVersion) => {
    const w = windowWith('# T\n', extra);
    insertDroppedImages(w.edit, 1, ['/home/u/notes/a.png'], shownVersion);
    expect(w.store.undo.size(DOC)).toBe(0);
    expect(w.store.views()[0].tabs[0].dirty).toBe(false);
  });
});

describe('images dropped on a view with an open edit', () => {
  const session = (kind: EditSession['kind']): EditSession => ({ viewId: 1, path: DOC, kind, pos: '0:4', caret: 'end', html0: null });

  it('go into the edited element at its caret, one after the other; the source waits for the commit', () => {
    const w = windowWith('Text\n');
    const el = document.createElement('p');
    el.contentEditable = 'true';
    el.textContent = 'Text';
    document.body.replaceChildren(el);
    const caret = document.createRange();
    caret.setStart(el.firstChild!, 2);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(caret);
    w.store.update(() => ({ editing: session('block') }));
    w.edit.editedElement = () => el;
    insertDroppedImages(w.edit, 1, ['/home/u/notes/a.png', '/home/u/b c.png']);
    expect(el.innerHTML).toBe('Te<img src="asset://localhost/%2Fhome%2Fu%2Fnotes%2Fa.png" data-md-src="a.png" alt="" draggable="false"><img src="asset://localhost/%2Fhome%2Fu%2Fb%20c.png" data-md-src="../b c.png" alt="" draggable="false">xt');
    expect(w.source()).toBe('Text\n');
  });

  it.each([
    ['code', 'Images cannot be pasted into a code block'],
    ['html', 'Images cannot be pasted into an HTML block'],
  ] as const)('a %s block says why it takes none', (kind, hint) => {
    const w = windowWith('x\n');
    const el = document.createElement('pre');
    document.body.replaceChildren(el);
    w.store.update(() => ({ editing: session(kind) }));
    w.edit.editedElement = () => el;
    insertDroppedImages(w.edit, 1, ['/home/u/notes/a.png']);
    expect(w.hints).toEqual([hint]);
    expect(el.innerHTML).toBe('');
    expect(w.source()).toBe('x\n');
  });
});
