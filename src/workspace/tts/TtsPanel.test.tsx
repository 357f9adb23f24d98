import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, type TtsSettings } from '../../common/settings';
import type { Tab } from '../model';
import { ttsEngine } from './engine';
import { ttsPanelOpenIn } from './panels';
import { installFakeSpeech, type FakeSynthesis } from './testing/fakeSpeech';
import { TtsPanel } from './TtsPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const DOC = '<h1>Title</h1><p>First one. Second one.</p><p>Third.</p>';
const EN = [
  { name: 'awb', lang: 'en-GB', localService: true },
  { name: 'kal', lang: 'en-US', localService: true },
];

let root: Root;
let host: HTMLDivElement;
let area: HTMLDivElement;
let synth: FakeSynthesis;
let restore: () => void;
const onTts = vi.fn();

beforeEach(() => {
  vi.useFakeTimers();
  ({ synth, restore } = installFakeSpeech());
  synth.voices = EN;
  // Everything counts as laid out (jsdom lays out nothing).
  vi.spyOn(Element.prototype, 'getClientRects').mockReturnValue([new DOMRect(0, 0, 1, 1)] as unknown as DOMRectList);
  area = document.createElement('div');
  area.innerHTML = `<article class="doc">${DOC}</article>`;
  host = document.createElement('div');
  document.body.append(area, host);
  root = createRoot(host);
  onTts.mockReset();
});
afterEach(() => {
  act(() => root.unmount());
  ttsEngine.stop();
  area.remove();
  host.remove();
  restore();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const tab = (path = '/a.md', seq = 0): Tab =>
  ({ path, name: path, content: null, source: '', saved: '', dirty: false, mtime: 1, locked: true, seq }) as Tab;

function show(t: Tab = tab(), tts: Partial<TtsSettings> = {}) {
  const scrollRef = createRef<HTMLElement>() as { current: HTMLElement | null };
  scrollRef.current = area;
  act(() =>
    root.render(
      <TtsPanel tab={t} viewId={7} scrollRef={scrollRef} tts={{ ...defaultSettings().tts, ...tts }} onTts={onTts} onClose={() => undefined} />,
    ),
  );
}

const click = (sel: string) => act(() => host.querySelector<HTMLElement>(sel)!.click());
const spoken = () => synth.texts();

describe('TtsPanel', () => {
  it.each([
    ['play', '[data-tts-play]', 'Title'],
    ['previous', '[data-tts-prev]', 'Title'],
    ['next', '[data-tts-next]', 'First one.'],
  ])('%s while stopped starts at the right sentence', (_name, button, first) => {
    show();
    click(button);
    expect(spoken()).toEqual([first]);
    expect(host.querySelector('[data-tts-state]')?.getAttribute('data-tts-state')).toBe('playing');
  });

  it('steps, pauses and resumes through the three buttons', () => {
    show();
    click('[data-tts-play]');
    click('[data-tts-next]');
    click('[data-tts-next]');
    click('[data-tts-prev]');
    expect(spoken()).toEqual(['Title', 'First one.', 'Second one.', 'First one.']);
    click('[data-tts-play]');
    expect(ttsEngine.snapshot().state).toBe('paused');
    expect(host.querySelector('[data-tts-play]')?.getAttribute('aria-label')).toBe('Play');
    click('[data-tts-play]');
    expect(spoken().at(-1)).toBe('First one.');
  });

  it.each([
    ['the tab changes', () => show(tab('/b.md'))],
    ['the document renders anew', () => show(tab('/a.md', 1))],
    ['the panel goes away', () => act(() => root.render(null))],
  ])('reading stops when %s', (_name, change) => {
    show();
    click('[data-tts-play]');
    change();
    expect(ttsEngine.snapshot().state).toBe('stopped');
  });

  it('holds its view while open, so a click there edits nothing', () => {
    show();
    expect(ttsPanelOpenIn(7)).toBe(true);
    act(() => root.render(null));
    expect(ttsPanelOpenIn(7)).toBe(false);
  });

  it('with no voices offers "No voices" and disables every reading control', () => {
    synth.voices = [];
    show();
    expect(host.querySelector('[data-tts-voice]')?.textContent).toBe('No voices');
    const disabled = [...host.querySelectorAll('button')].filter((b) => b.disabled).map((b) => b.getAttribute('aria-label') ?? b.textContent);
    expect(disabled).toEqual(['Previous sentence', 'Play', 'Next sentence', 'From visible text', 'From selection']);
  });

  it('takes voices that arrive later', () => {
    synth.voices = [];
    show();
    synth.voices = EN;
    act(() => synth.dispatchEvent(new Event('voiceschanged')));
    click('[data-tts-play]');
    expect(synth.spoken[0].voice?.name).toBe('awb');
  });

  it('stores what its controls change', () => {
    show(tab(), { autoScroll: true });
    act(() => host.querySelector<HTMLElement>('[role="switch"]')!.click());
    const lang = host.querySelector<HTMLSelectElement>('[data-tts-lang]')!;
    expect([...lang.options].map((o) => o.value)).toEqual(['*', 'en']);
    act(() => {
      lang.value = '*';
      lang.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(onTts.mock.calls).toEqual([[{ autoScroll: false }], [{ lang: '*' }]]);
  });

  it('reads a selection in pieces, and from a caret the sentence that holds it', () => {
    show();
    const p = area.querySelectorAll('p')[0].firstChild!;
    window.getSelection()!.setBaseAndExtent(p, 0, p, 17);
    click('[data-tts-from="sel"]');
    expect(spoken()).toEqual(['First one.']);
    synth.end();
    act(() => vi.advanceTimersByTime(120));
    synth.end();
    act(() => vi.advanceTimersByTime(120));
    expect(spoken()).toEqual(['First one.', 'Second']);
    expect(ttsEngine.snapshot().state).toBe('stopped');
    window.getSelection()!.collapse(p, 14);
    click('[data-tts-from="sel"]');
    expect(spoken().at(-1)).toBe('Second one.');
  });

  it('ignores a selection that starts outside the document and reads only the document part of one leaving it', () => {
    show();
    const outside = document.createElement('p');
    outside.textContent = 'Elsewhere.';
    document.body.append(outside);
    const third = area.querySelectorAll('p')[1].firstChild!;
    window.getSelection()!.setBaseAndExtent(outside.firstChild!, 0, third, 5);
    click('[data-tts-from="sel"]');
    expect(spoken()).toEqual([]);
    window.getSelection()!.setBaseAndExtent(third, 0, outside.firstChild!, 4);
    click('[data-tts-from="sel"]');
    expect(spoken()).toEqual(['Third.']);
    outside.remove();
  });
});
