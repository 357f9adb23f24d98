import { act, useEffect } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../../common/i18n';
import { TAB_DRAG_TYPE } from '../../common/constants';
import type { Tab, View } from '../model';
import { ViewColumn, type ViewColumnProps } from './Views';
import { TooltipProvider } from '../ui/Tooltip';
import { LAZY_RUN_EVENT } from '../../render';
import { outsideAct } from '../../render/testing/outsideAct';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  setLanguage('en');
  host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const tab = (path: string, locked = true): Tab => ({
  path,
  name: path,
  content: <p className="editing-target">{path}</p>,
  source: '',
  saved: '',
  dirty: false,
  mtime: null,
  locked,
});
const view = (paths: string[], activePath: string | null, epoch = 0): View => ({
  id: 2,
  tabs: paths.map((p) => tab(p)),
  activePath,
  frac: 1,
  epoch,
});

function render(over: Partial<ViewColumnProps>) {
  const props: ViewColumnProps = {
    view: view(['/a.md', '/b.md'], '/a.md'),
    scrollPos: new Map(),
    dragTab: null,
    setDragTab: vi.fn(),
    onFocus: vi.fn(),
    onActivate: vi.fn(),
    onClose: vi.fn(),
    onNewTab: vi.fn(),
    onMoveWithin: vi.fn(),
    onDropIn: vi.fn(),
    onTabMenu: vi.fn(),
    empty: <div data-empty-view="" />,
    zoom: 1,
    onZoom: vi.fn(),
    onCtxMenu: vi.fn(),
    ...over,
  };
  act(() =>
    root.render(
      <TooltipProvider>
        <ViewColumn {...props} />
      </TooltipProvider>,
    ),
  );
  return props;
}
const scroller = () => host.querySelector<HTMLElement>('.doc-scroll')!;

describe('view column', () => {
  it('remembers scroll tops per path and restores them when the epoch changes', () => {
    const scrollPos = new Map([['/b.md', 120]]);
    render({ scrollPos });
    scroller().scrollTop = 40;
    act(() => void scroller().dispatchEvent(new Event('scroll')));
    expect(scrollPos.get('/a.md')).toBe(40);
    render({ scrollPos, view: view(['/a.md', '/b.md'], '/b.md', 1) });
    expect(scroller().scrollTop).toBe(120);
    render({ scrollPos, view: view(['/a.md', '/b.md'], '/a.md', 2) });
    expect(scroller().scrollTop).toBe(40);
    scrollPos.delete('/b.md');
    render({ scrollPos, view: view(['/a.md', '/b.md'], '/b.md', 3) });
    expect(scroller().scrollTop).toBe(0);
  });

  it('shows the document with its zoom and lock, or the empty page', () => {
    render({ zoom: 1.25 });
    const article = host.querySelector<HTMLElement>('article.doc')!;
    expect(article.style.zoom).toBe('1.25');
    expect(scroller().hasAttribute('data-locked')).toBe(true);
    expect(host.querySelector('[data-hspace]')).not.toBeNull();
    render({ view: view(['/a.md'], null) });
    expect(host.querySelector('article.doc')).toBeNull();
    expect(host.querySelector('[data-empty-view]')).not.toBeNull();
    expect(scroller().hasAttribute('data-empty')).toBe(true);
  });

  it.each([
    // [ctrl, deltaY, zoom direction or null]
    [true, -100, 1],
    [true, 100, -1],
    [true, 0, null],
    [false, -100, null],
  ])('Ctrl %s wheel %i zooms %s', (ctrlKey, deltaY, direction) => {
    const p = render({});
    const e = new WheelEvent('wheel', { ctrlKey, deltaY, cancelable: true, bubbles: true });
    act(() => void scroller().dispatchEvent(e));
    expect(e.defaultPrevented).toBe(ctrlKey);
    if (direction === null) expect(p.onZoom).not.toHaveBeenCalled();
    else expect(p.onZoom).toHaveBeenCalledWith(2, direction);
  });

  it.each([
    { name: 'rendered', pending: undefined, dimmed: false, waits: false },
    { name: 'rendering anew after a change', pending: { source: '', serial: 1 }, dimmed: true, waits: true },
    { name: 'shown by its top while the whole renders', pending: { source: '', serial: 1, top: true }, dimmed: false, waits: true },
    { name: 'past a rendering of an older source', pending: { source: 'older', serial: 1 }, dimmed: false, waits: false },
  ])('a document $name: dimmed only over a previous rendering, no input while waiting', ({ pending, dimmed, waits }) => {
    render({ view: { ...view(['/a.md'], '/a.md'), tabs: [{ ...tab('/a.md'), pending }] } });
    expect(scroller().hasAttribute('data-busy')).toBe(dimmed);
    expect(scroller().getAttribute('aria-busy') === 'true').toBe(waits);
    expect(host.querySelector('article.doc')!.hasAttribute('inert')).toBe(waits);
  });

  it('opens the document menu outside the edited element and leaves the editor its own', () => {
    const p = render({});
    const para = host.querySelector('article p')!;
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 6 });
    act(() => void para.dispatchEvent(menu));
    expect(menu.defaultPrevented).toBe(true);
    expect(p.onCtxMenu).toHaveBeenCalledWith(2, 5, 6, false);
    para.classList.add('editing');
    const inside = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    act(() => void para.dispatchEvent(inside));
    expect(inside.defaultPrevented).toBe(false);
    expect(p.onCtxMenu).toHaveBeenCalledTimes(1);
  });

  it('makes the view active on any press inside it', () => {
    const p = render({});
    act(() => void host.querySelector('article p')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    expect(p.onFocus).toHaveBeenCalledWith(2);
  });

  const dragEvent = (type: string, types: string[], data = '') => {
    const e = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
    Object.defineProperty(e, 'dataTransfer', {
      value: { types, getData: () => data, dropEffect: 'none' },
    });
    return e;
  };

  it.each([
    // [dragged tabs of this window, drag types, accepted]
    [['/x.md'], [], true],
    [null, [TAB_DRAG_TYPE], true],
    [['/a.md'], [TAB_DRAG_TYPE], false],
    [null, ['Files'], false],
  ])('a drag of %j (%j) over the document is accepted: %s', (dragTab, types, accepted) => {
    render({ dragTab });
    const e = dragEvent('dragover', types);
    act(() => void scroller().dispatchEvent(e));
    expect(e.defaultPrevented).toBe(accepted);
  });

  it('appends dropped tabs at the end of the view', () => {
    const p = render({});
    act(() => void scroller().dispatchEvent(dragEvent('drop', [TAB_DRAG_TYPE], '/x.md\n/y.md')));
    expect(p.onDropIn).toHaveBeenCalledWith(['/x.md', '/y.md'], 2, 2);
    expect(p.setDragTab).toHaveBeenCalledWith(null);
  });
});

describe('the document element', () => {
  const shown = (over: Partial<Tab>): View => ({ ...view(['/a.md'], '/a.md'), tabs: [{ ...tab('/a.md'), ...over }] });
  const article = () => host.querySelector('article.doc');

  it.each([
    ['a new rendering of an edit keeps it', { seq: 1 }, true],
    ['a reload of the file builds it anew', { seq: 1, loads: 1 }, false],
  ])('%s', (_name, over, kept) => {
    render({ view: shown({}) });
    const before = article();
    render({ view: shown({ ...over, content: <p>new</p> }) });
    expect(article()!.textContent).toBe('new');
    expect(article() === before).toBe(kept);
  });

  // A whole whose parts take long to build: the page gets its turns between them only when it comes as a transition.
  const PARTS = 40;
  const slowWhole = () => {
    const progress = { built: 0 };
    const Part = ({ n }: { n: number }) => {
      const until = performance.now() + 2;
      while (performance.now() < until);
      progress.built++;
      return <span>{n}</span>;
    };
    const content = (
      <p>
        {Array.from({ length: PARTS }, (_, n) => (
          <Part key={n} n={n} />
        ))}
      </p>
    );
    return { content, progress };
  };
  const whileTop = { content: <p>top</p>, source: 'text', pending: { source: 'text', serial: 1, top: true } };
  const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('the whole of a document opened by its top is built in slices while the top shows and takes no input', async () => {
    const whole = slowWhole();
    const props = render({ view: shown(whileTop) });
    expect(article()!.hasAttribute('inert')).toBe(true);
    // Parts of the page that read the document's elements are told once the whole is in.
    const told: string[] = [];
    host.addEventListener(LAZY_RUN_EVENT, () => told.push(article()!.textContent!));
    await outsideAct(async () => {
      root.render(
        <TooltipProvider>
          <ViewColumn {...props} view={shown({ content: whole.content, source: 'text', seq: 1 })} />
        </TooltipProvider>,
      );
      // What the page's own tasks see while the whole is built.
      const seen: { built: number; text: string; inert: boolean }[] = [];
      while (whole.progress.built < PARTS || article()!.textContent === 'top') {
        await turn();
        seen.push({ built: whole.progress.built, text: article()!.textContent!, inert: article()!.hasAttribute('inert') });
      }
      expect(seen.some((s) => s.built > 0 && s.built < PARTS)).toBe(true);
      for (const s of seen.filter((s) => s.built < PARTS)) expect(s).toMatchObject({ text: 'top', inert: true });
      await turn();
      expect(article()!.textContent).toBe(Array.from({ length: PARTS }, (_, n) => n).join(''));
      expect(article()!.hasAttribute('inert')).toBe(false);
      expect(told).toEqual([article()!.textContent]);
    });
    // Any later change shows at once.
    render({ view: shown({ content: <p>edited</p>, source: 'text', seq: 2 }) });
    expect(article()!.textContent).toBe('edited');
  });

  it('a reload before the whole is in shows at once, in the article the page finds after its commit', async () => {
    const whole = slowWhole();
    const props = render({ view: shown(whileTop) });
    // What the page's effects find once the reload is committed (the reload's flash marks that article).
    const found: string[] = [];
    const Probe = ({ seq }: { seq: number }) => {
      useEffect(() => {
        if (seq === 2) found.push(article()!.textContent!);
      }, [seq]);
      return null;
    };
    const column = (over: Partial<Tab> & { seq: number }) => (
      <TooltipProvider>
        <ViewColumn {...props} view={shown(over)} />
        <Probe seq={over.seq} />
      </TooltipProvider>
    );
    await outsideAct(async () => {
      // The window's state is an external store: its updates render at once.
      flushSync(() => root.render(column({ content: whole.content, source: 'text', seq: 1 })));
      flushSync(() => root.render(column({ content: <p>reloaded</p>, source: 'new text', seq: 2, loads: 1 })));
      while (found.length === 0) await turn();
    });
    expect(found).toEqual(['reloaded']);
    expect(article()!.textContent).toBe('reloaded');
    expect(article()!.hasAttribute('inert')).toBe(false);
  });
});
