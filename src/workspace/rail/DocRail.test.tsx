import { act, useRef, useState, type RefObject } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocRecord } from '../../common/config';
import { FLASH_CLEAR_MS, RAIL_PEEK_MS } from '../../common/constants';
import { defaultSettings, type Settings } from '../../common/settings';
import { activeTabOf, type Tab, type View } from '../model';
import { ViewRail } from './ViewRail';
import { useKeyPath } from '../keyPath';
import { useWindowState, WindowStore } from '../windowStore';
import { useRail, type RailApi } from './useRail';
import { installFakeSpeech } from '../tts/testing/fakeSpeech';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement;
beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  host.remove();
  vi.useRealTimers();
});

const DOC = `
  <section class="md-section" data-secid="0"><h1 id="h-a"><span class="md-toggle" data-ui=""></span>Alpha</h1>
    <p>text</p>
    <section class="md-section collapsed" data-secid="1"><h2 id="h-b">Beta</h2>
      <section class="md-section" data-secid="2"><h2 id="h-c">Gamma</h2><h3 id="h-d">Delta</h3></section>
    </section>
  </section>`;

const tab = (path: string, over: Partial<Tab> = {}): Tab => ({
  path,
  name: path,
  content: <div dangerouslySetInnerHTML={{ __html: DOC }} />,
  source: '# Alpha',
  saved: '# Alpha',
  dirty: false,
  mtime: 1,
  locked: true,
  seq: 0,
  ...over,
});

interface World {
  api: RailApi;
  views: View[];
  settings: Settings;
  docs: Record<string, DocRecord>;
  toggled: [string, string][];
  /** Paths whose open edit the lock committed. */
  committed: string[];
  setActive: (id: number) => void;
}

/** The rails of a window with two views over a fake settings store. */
function mount(initial: View[], settings: Partial<Settings> = {}): () => World {
  let world: World | null = null;
  function Column({ view, api, world: w, zoom }: { view: View; api: RailApi; world: World; zoom: number }) {
    const scrollRef = useRef<HTMLDivElement>(null);
    const t = activeTabOf(view);
    return (
      <section data-view-id={view.id}>
        <div ref={scrollRef} className="doc-scroll">
          {t ? (
            <article className="doc" style={{ zoom }}>
              {t.content}
            </article>
          ) : null}
        </div>
        <ViewRail
          api={api}
          view={view}
          scrollRef={scrollRef as RefObject<HTMLElement | null>}
          settings={w.settings}
          zoom={zoom}
          collapsedSet={new Set()}
          onToggleSection={(path, id) => w.toggled.push([path, id])}
        />
      </section>
    );
  }
  function Window() {
    const committed = useRef<string[]>([]);
    const [store] = useState(
      () =>
        new WindowStore(
          {
            render: (source) => ({ content: source, notice: null }),
            // An edit is open on the first document whenever the lock asks.
            edit: {
              editedPath: () => '/a.md',
              typedPath: () => '/a.md',
              commit: () => {
                committed.current.push('/a.md');
                return { changed: false };
              },
              cancel: () => undefined,
            },
          },
          initial,
        ),
    );
    const views = useWindowState(store, (st) => st.views);
    const [s, setS] = useState<Settings>({ ...defaultSettings(), ...settings });
    const settingsRef = useRef(s);
    const [docs, setDocs] = useState<Record<string, DocRecord>>({});
    const docsRef = useRef(docs);
    const toggled = useRef<[string, string][]>([]);
    const api = useRail(store, {
      settingsRef,
      setSettings: (next) => {
        settingsRef.current = typeof next === 'function' ? next(settingsRef.current) : next;
        setS(settingsRef.current);
      },
      docsRef,
      docZoom: (p) => docsRef.current[p]?.zoom ?? 1,
      setDocRecord: (p, r) => {
        docsRef.current = { ...docsRef.current, [p]: r ?? {} };
        setDocs(docsRef.current);
      },
    });
    // The rail's Escape reaches it through the page's key path.
    useKeyPath([api.onKey]);
    const setActive = store.setActiveViewId;
    world = { api, views, settings: s, docs, toggled: toggled.current, committed: committed.current, setActive };
    return (
      <>
        {views.map((v) => (
          <Column key={v.id} view={v} api={api} world={world!} zoom={docs[activeTabOf(v)?.path ?? '']?.zoom ?? 1} />
        ))}
      </>
    );
  }
  root = createRoot(host);
  act(() => root!.render(<Window />));
  return () => world!;
}

const view = (id: number, tabs: Tab[], over: Partial<View> = {}): View => ({
  id,
  tabs,
  activePath: tabs[0]?.path ?? null,
  frac: 1,
  epoch: 0,
  ...over,
});
const railOf = (id: number) => host.querySelector<HTMLElement>(`[data-view-id="${id}"] [data-rail]`)!;
const q = (id: number, sel: string) => railOf(id).querySelector<HTMLElement>(sel);
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe('DocRail', () => {
  it('is drawn only for a loaded document', () => {
    mount([view(1, [tab('/a.md', { source: null })]), view(2, [tab('/b.md')])]);
    expect(host.querySelectorAll('[data-rail]')).toHaveLength(1);
    expect(railOf(2).dataset.railState).toBe('closed');
  });

  it('lock item unlocks and locks the document', () => {
    const world = mount([view(1, [tab('/a.md')])]);
    const lock = () => q(1, '[data-lock-btn]')!;
    expect([lock().dataset.lockState, lock().getAttribute('aria-label')]).toEqual(['locked', 'Editing locked']);
    click(lock());
    expect([lock().dataset.lockState, lock().getAttribute('aria-label')]).toEqual(['unlocked', 'Editable']);
    expect(world().views[0].tabs[0].locked).toBe(false);
    click(lock());
    // An open edit of the document is committed before the lock closes.
    expect(world().committed).toEqual(['/a.md', '/a.md']);
    expect(world().views[0].tabs[0].locked).toBe(true);
  });

  it('a long table of contents draws only the rows near the panel view, with room for the rest', () => {
    const long = Array.from({ length: 1_200 }, (_, i) => `<h2>H${i}</h2>`).join('');
    mount([view(1, [tab('/a.md', { content: <div dangerouslySetInnerHTML={{ __html: long }} /> })])]);
    click(q(1, '[data-toc-btn]'));
    const texts = () => [...railOf(1).querySelectorAll('.toc-row')].map((r) => r.textContent);
    const room = () => [...railOf(1).querySelectorAll<HTMLElement>('[data-toc-panel] div[aria-hidden="true"]')].map((d) => d.style.height).filter(Boolean);
    expect(texts()[0]).toBe('H0');
    expect(texts().length).toBeLessThan(100);
    expect(room()).toEqual([`${(1_200 - texts().length) * 30}px`]);
    const pane = q(1, '[data-rail-panel]')!;
    act(() => {
      pane.scrollTop = 600 * 30;
      pane.dispatchEvent(new Event('scroll'));
    });
    expect(texts()).toContain('H600');
    expect(texts()).not.toContain('H0');
    expect(room()).toHaveLength(2);
  });

  it('toc item opens and closes its panel; Escape closes it too', () => {
    mount([view(1, [tab('/a.md')])]);
    click(q(1, '[data-toc-btn]'));
    expect(railOf(1).dataset.railState).toBe('detail');
    expect(q(1, '[data-toc-btn]')!.hasAttribute('data-rail-sel')).toBe(true);
    expect([...railOf(1).querySelectorAll('.toc-row')].map((r) => [r.textContent, r.getAttribute('data-lv')])).toEqual([
      ['Alpha', '1'],
      ['Beta', '2'],
      ['Gamma', '2'],
    ]);
    click(q(1, '[data-toc-btn]'));
    expect(q(1, '[data-toc-panel]')).toBeNull();
    click(q(1, '[data-toc-btn]'));
    act(() => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(railOf(1).dataset.railState).toBe('closed');
  });

  it('the lock keeps an open panel open', () => {
    mount([view(1, [tab('/a.md')])]);
    click(q(1, '[data-toc-btn]'));
    click(q(1, '[data-lock-btn]'));
    expect(q(1, '[data-toc-panel]')).not.toBeNull();
  });

  it('a panel closes when another view becomes active, and opening one moves it there', () => {
    const world = mount([view(1, [tab('/a.md')]), view(2, [tab('/b.md')])]);
    click(q(1, '[data-toc-btn]'));
    act(() => world().setActive(2));
    expect(host.querySelector('[data-toc-panel]')).toBeNull();
    click(q(2, '[data-toc-btn]'));
    expect(railOf(2).dataset.railState).toBe('detail');
    click(q(1, '[data-toc-btn]'));
    expect([railOf(1).dataset.railState, railOf(2).dataset.railState]).toEqual(['detail', 'closed']);
  });

  it('zoom buttons step the zoom, store it, show it and stop at the limits', () => {
    const world = mount([view(1, [tab('/a.md')])]);
    click(q(1, '[data-zoom-btn="in"]'));
    expect(world().docs['/a.md']).toEqual({ zoom: 1.02 });
    expect(q(1, '[data-zoom-btn="pct"]')!.textContent).toBe('102%');
    click(q(1, '[data-zoom-btn="out"]'));
    click(q(1, '[data-zoom-btn="out"]'));
    expect(world().docs['/a.md']).toEqual({ zoom: 0.98 });
    act(() => world().api.zoomDocument('/a.md', 0));
    expect(world().docs['/a.md']).toEqual({});
    for (let i = 0; i < 40; i++) act(() => world().api.zoomDocument('/a.md', -1));
    expect((q(1, '[data-zoom-btn="out"]') as HTMLButtonElement).disabled).toBe(true);
    for (let i = 0; i < 60; i++) act(() => world().api.zoomDocument('/a.md', 1));
    expect((q(1, '[data-zoom-btn="in"]') as HTMLButtonElement).disabled).toBe(true);
  });

  it('folding one rail changes the preference and leaves the other view as it was', () => {
    const world = mount([view(1, [tab('/a.md')]), view(2, [tab('/b.md')])]);
    expect(q(1, '[data-rail-fold]')!.dataset.railFold).toBe('open');
    click(q(1, '[data-rail-fold]'));
    expect(railOf(1).hasAttribute('data-rail-folded')).toBe(true);
    expect(railOf(2).hasAttribute('data-rail-folded')).toBe(false);
    expect(world().settings.railFolded).toBe(true);
    expect(q(1, '[data-rail-fold]')!.getAttribute('aria-label')).toBe('Expand menu');
  });

  it('a zoom makes folded rails peek at their zoom controls for a while', () => {
    const world = mount([view(1, [tab('/a.md')]), view(2, [tab('/b.md')], { folded: false })], { railFolded: true });
    act(() => world().api.zoomDocument('/a.md', 1));
    expect(railOf(1).dataset.railPeek).toBe('zoom');
    expect(q(1, '[data-rail-peek-pad]')).not.toBeNull();
    expect(railOf(2).hasAttribute('data-rail-peek')).toBe(false);
    advance(RAIL_PEEK_MS.zoom);
    expect(railOf(1).hasAttribute('data-rail-peek')).toBe(false);
  });

  it('a hovered peek outlasts its time until the pointer moves onto anything outside the rails', () => {
    const world = mount([view(1, [tab('/a.md')], { folded: true })]);
    const over = (el: Element) => act(() => el.dispatchEvent(new MouseEvent('pointerover', { bubbles: true })));
    act(() => world().api.zoomDocument('/a.md', 1));
    over(q(1, '[data-rail-peek-pad]')!);
    advance(RAIL_PEEK_MS.zoom + 1_000);
    expect(railOf(1).dataset.railPeek).toBe('zoom');
    // The part under the pointer may be gone without an "out"; the next "over" elsewhere ends the hover.
    over(host.querySelector('article.doc p')!);
    expect(railOf(1).hasAttribute('data-rail-peek')).toBe(false);
  });

  it('the refusal flash marks the lock item of the document, ripples, and shows a folded rail in full', () => {
    const world = mount([view(1, [tab('/a.md')], { folded: true }), view(2, [tab('/b.md')])]);
    act(() => world().api.onLockedOp('/a.md'));
    expect(q(1, '[data-lock-btn]')!.hasAttribute('data-lock-flash')).toBe(true);
    expect(q(1, '[data-lock-btn]')!.querySelectorAll('.rail-rip')).toHaveLength(2);
    expect(railOf(1).dataset.railPeek).toBe('all');
    expect(q(2, '[data-lock-flash]')).toBeNull();
    const first = q(1, '[data-lock-btn]');
    advance(1_000);
    act(() => world().api.onLockedOp('/a.md'));
    // The item is made anew so its animation restarts.
    expect(q(1, '[data-lock-btn]')).not.toBe(first);
    advance(FLASH_CLEAR_MS);
    expect(q(1, '[data-lock-flash]')).toBeNull();
  });

  it('a jump opens the collapsed sections that hide the heading', () => {
    const world = mount([view(1, [tab('/a.md')])]);
    click(q(1, '[data-toc-btn]'));
    const rows = railOf(1).querySelectorAll('.toc-row');
    click(rows[2]);
    expect(world().toggled).toEqual([['/a.md', '1']]);
    click(rows[1]);
    expect(world().toggled).toEqual([['/a.md', '1']]);
  });

  it('the read-aloud item opens its panel, whose choices reach the preferences; only the read document is marked', () => {
    const speech = installFakeSpeech();
    speech.synth.voices = [{ name: 'kal', lang: 'en-US', localService: true }];
    const rects = vi.spyOn(Element.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 1, 1)] as unknown as DOMRectList);
    try {
      const world = mount([view(1, [tab('/a.md')]), view(2, [tab('/b.md')])]);
      const marks = () => [1, 2].map((id) => q(id, '[data-tts-btn]')!.getAttribute('data-tts-state'));
      click(q(1, '[data-tts-btn]'));
      expect(q(1, '[data-tts-panel]')).not.toBeNull();
      click(q(1, '[data-tts-play]'));
      expect(speech.synth.texts()).toEqual(['Alpha']);
      expect(marks()).toEqual(['playing', null]);
      click(q(1, '[data-tts-autoscroll]'));
      expect(world().settings.tts).toEqual({ ...defaultSettings().tts, autoScroll: false });
      // The panel moves to the other view: reading of the first document stops.
      click(q(2, '[data-tts-btn]'));
      expect(q(1, '[data-tts-panel]')).toBeNull();
      expect(marks()).toEqual([null, null]);
      expect(speech.highlights.has('tts')).toBe(false);
    } finally {
      rects.mockRestore();
      speech.restore();
    }
  });

  it('dragging the depth track to its right end sets and stores depth 6', () => {
    const world = mount([view(1, [tab('/a.md')])]);
    click(q(1, '[data-toc-btn]'));
    const track = q(1, '[role="slider"]')!;
    track.getBoundingClientRect = () => ({ left: 100, width: 90, top: 0, height: 20 }) as DOMRect;
    act(() => track.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, button: 0, clientX: 140 })));
    expect(world().settings.tocDepth).toBe(3);
    act(() => track.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: 195 })));
    expect(world().settings.tocDepth).toBe(6);
    expect(q(1, '[data-toc-depth]')!.getAttribute('aria-valuenow')).toBe('6');
    expect(railOf(1).querySelectorAll('.toc-row')).toHaveLength(4);
  });
});
