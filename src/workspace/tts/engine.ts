/**
 * The page's one read-aloud engine: speaks sentences (or the pieces of a selection) one after another with the
 * webview's speech synthesis, highlights the spoken sentence with the custom highlight "tts" and keeps it in view.
 * At most one document of the window is read at a time. The synthesis and the utterance type are looked up at each
 * use, so a page without them works (silently) and a test can put scripted ones in their place.
 */
import type { Sentence } from './sentences';

export type TtsState = 'stopped' | 'playing' | 'paused';

/** Whose document is read. */
export interface TtsOwner {
  viewId: number;
  path: string;
  /** The view's scroll area. */
  sc: HTMLElement;
  /** Its `.doc` element. */
  doc: HTMLElement;
  /**
   * The sentences after the last one of the list, when the document holds more than was handed over (parts of a
   * long document are mounted only near the view); empty when there are none.
   */
  more?: (last: Sentence) => Sentence[];
}

export interface TtsSnapshot {
  state: TtsState;
  path: string | null;
  viewId: number | null;
}

export interface TtsOptions {
  rate: number;
  pitch: number;
  volume: number;
  voice: SpeechSynthesisVoice | null;
  lang: string;
  autoScroll: boolean;
}

/** Pause after a heading and after any other sentence (and between the pieces of a selection), ms. */
export const PAUSE_AFTER_HEADING_MS = 450;
export const PAUSE_MS = 120;

/** Name of the highlight the style sheet colours. */
export const HIGHLIGHT = 'tts';

/** A sentence closer than this to the scroll area's top or bottom, px, is brought to a quarter of the way down. */
const EDGE_TOP = 44;
const EDGE_BOTTOM = 20;

type Synthesis = Pick<SpeechSynthesis, 'speak' | 'cancel'>;
type UtteranceType = new (text: string) => SpeechSynthesisUtterance;

const synthesis = (): Synthesis | null => (globalThis as { speechSynthesis?: Synthesis }).speechSynthesis ?? null;
const utteranceType = (): UtteranceType | null =>
  (globalThis as { SpeechSynthesisUtterance?: UtteranceType }).SpeechSynthesisUtterance ?? null;

interface HighlightRegistry {
  set: (name: string, value: unknown) => void;
  delete: (name: string) => void;
}
interface RangeSet {
  add: (range: Range) => void;
  clear: () => void;
}
const highlights = (): { registry: HighlightRegistry; make: new () => RangeSet } | null => {
  const registry = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS?.highlights;
  const make = (globalThis as { Highlight?: new () => RangeSet }).Highlight;
  return registry && make ? { registry, make } : null;
};

export class TtsEngine {
  private state: TtsState = 'stopped';
  private owner: TtsOwner | null = null;
  private list: Sentence[] = [];
  private index = -1;
  private sel: { texts: string[]; at: number } | null = null;
  private current: SpeechSynthesisUtterance | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private options: TtsOptions = { rate: 1, pitch: 1, volume: 0.8, voice: null, lang: '', autoScroll: true };
  private snap: TtsSnapshot = { state: 'stopped', path: null, viewId: null };
  private readonly listeners = new Set<() => void>();
  /** The highlight's one range set: the webview repaints the old text only when the set itself is emptied. */
  private mark: RangeSet | null = null;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): TtsSnapshot => this.snap;

  /** The sentence being read (for tests and the panel), or null. */
  sentence = (): Sentence | null => this.list[this.index] ?? null;

  configure = (options: Partial<TtsOptions>): void => {
    this.options = { ...this.options, ...options };
  };

  start = (owner: TtsOwner, sentences: Sentence[], index: number): void => {
    this.owner = owner;
    this.list = sentences;
    this.playAt(index);
  };

  startSel = (owner: TtsOwner, texts: string[]): void => {
    this.owner = owner;
    this.list = [];
    this.index = -1;
    this.readSel(texts, 0);
  };

  pause = (): void => {
    if (this.state !== 'playing') return;
    this.cancel();
    this.setState('paused');
  };

  /** Reads the current sentence (or selection piece) again from its beginning. */
  resume = (): void => {
    if (this.state !== 'paused') return;
    if (this.sel) this.readSel(this.sel.texts, this.sel.at);
    else this.playAt(this.index);
  };

  stop = (): void => {
    this.cancel();
    this.sel = null;
    this.list = [];
    this.index = -1;
    this.highlight(null);
    this.owner = null;
    this.setState('stopped');
  };

  stopIf = (path: string): void => {
    if (this.owner?.path === path) this.stop();
  };

  step = (d: number): void => {
    if (this.sel || this.state === 'stopped') return;
    this.playAt(Math.max(0, this.index + d));
  };

  inSel = (): boolean => this.sel !== null;

  /** Stops the speech now (the page unloads). */
  silence = (): void => this.cancel();

  private setState(state: TtsState): void {
    this.state = state;
    this.snap = { state, path: this.owner?.path ?? null, viewId: this.owner?.viewId ?? null };
    for (const listener of [...this.listeners]) listener();
  }

  /** Highlights the ranges, or removes the highlight. */
  private highlight(ranges: Range[] | null): void {
    const hl = highlights();
    if (!hl) return;
    this.mark?.clear();
    if (!ranges) {
      hl.registry.delete(HIGHLIGHT);
      return;
    }
    this.mark ??= new hl.make();
    for (const range of ranges) this.mark.add(range);
    hl.registry.set(HIGHLIGHT, this.mark);
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.current = null;
    synthesis()?.cancel();
  }

  private playAt(k: number): void {
    this.cancel();
    this.sel = null;
    if (k === this.list.length && k > 0 && this.owner?.more) {
      this.list = this.list.concat(this.owner.more(this.list[this.list.length - 1]));
    }
    if (k < 0 || k >= this.list.length) {
      this.stop();
      return;
    }
    this.index = k;
    const sentence = this.list[k];
    this.setState('playing');
    this.highlight(sentence.ranges);
    this.follow(sentence);
    this.speak(sentence.text, () => this.playAt(k + 1), sentence.heading ? PAUSE_AFTER_HEADING_MS : PAUSE_MS);
  }

  private readSel(texts: string[], j: number): void {
    this.cancel();
    this.highlight(null);
    if (j >= texts.length) {
      this.stop();
      return;
    }
    this.sel = { texts, at: j };
    this.setState('playing');
    this.speak(texts[j], () => this.readSel(texts, j + 1), PAUSE_MS);
  }

  /**
   * Speaks a text; when it ends (and is still the current utterance) waits `pause` ms and goes on. A speech error
   * other than one caused by cancelling stops reading.
   */
  private speak(text: string, next: () => void, pause: number): void {
    const Utterance = utteranceType();
    const synth = synthesis();
    if (!Utterance || !synth) {
      this.stop();
      return;
    }
    const u = new Utterance(text);
    const { voice, lang, rate, pitch, volume } = this.options;
    if (voice) {
      u.voice = voice;
      u.lang = voice.lang;
    } else if (lang) u.lang = lang;
    u.rate = rate;
    u.pitch = pitch;
    u.volume = volume;
    this.current = u;
    u.onend = () => {
      if (this.current !== u) return;
      this.timer = setTimeout(() => {
        this.timer = null;
        if (this.current === u) next();
      }, pause);
    };
    u.onerror = (e) => {
      if (this.current !== u) return;
      const error = (e as { error?: string }).error;
      if (error === 'interrupted' || error === 'canceled') return;
      this.stop();
    };
    synth.speak(u);
  }

  /** Brings the sentence to a quarter of the way down the view when it is near an edge or outside it. */
  private follow(sentence: Sentence): void {
    const area = this.owner?.sc;
    const range = sentence.ranges[0];
    if (!this.options.autoScroll || !area || !range || typeof range.getBoundingClientRect !== 'function') return;
    const r = range.getBoundingClientRect();
    const a = area.getBoundingClientRect();
    if (r.top < a.top + EDGE_TOP || r.bottom > a.bottom - EDGE_BOTTOM) {
      area.scrollTop += r.top - (a.top + a.height * 0.25);
    }
  }
}

export const ttsEngine = new TtsEngine();

if (typeof window !== 'undefined') window.addEventListener('beforeunload', () => ttsEngine.silence());
