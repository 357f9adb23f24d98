import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PAUSE_AFTER_HEADING_MS, PAUSE_MS, TtsEngine, type TtsOwner } from './engine';
import type { Sentence } from './sentences';
import { installFakeSpeech, type FakeSynthesis } from './testing/fakeSpeech';

let synth: FakeSynthesis;
let highlights: Map<string, { ranges: Range[] }>;
let restore: () => void;
let engine: TtsEngine;

beforeEach(() => {
  vi.useFakeTimers();
  ({ synth, highlights, restore } = installFakeSpeech());
  engine = new TtsEngine();
});
afterEach(() => {
  engine.stop();
  restore();
  vi.useRealTimers();
});

/** Sentences over one text node each: a heading, then two of a paragraph, then one more. */
function fixture(texts: [string, boolean][] = [['Title', true], ['One.', false], ['Two.', false], ['Three.', false]]): Sentence[] {
  return texts.map(([text, heading]) => {
    const block = document.createElement(heading ? 'h1' : 'p');
    block.textContent = text;
    document.body.append(block);
    const range = document.createRange();
    range.selectNodeContents(block.firstChild!);
    return { block, heading, text, ranges: [range] };
  });
}

const owner = (path = '/a.md', more?: TtsOwner['more']): TtsOwner => {
  const sc = document.createElement('div');
  return { viewId: 1, path, sc, doc: sc, ...(more ? { more } : {}) };
};

/** Ends the utterance being spoken and waits the pause after it. */
const finish = (pause = PAUSE_MS) => {
  synth.end();
  vi.advanceTimersByTime(pause);
};

const highlighted = () => highlights.get('tts')?.ranges.map((r) => r.toString()).join('') ?? null;

describe('ttsEngine', () => {
  it('reads on after 450 ms behind a heading and 120 ms behind other sentences, highlighting each', () => {
    engine.start(owner(), fixture(), 0);
    expect(synth.texts()).toEqual(['Title']);
    expect(highlighted()).toBe('Title');
    synth.end();
    vi.advanceTimersByTime(PAUSE_AFTER_HEADING_MS - 1);
    expect(synth.texts()).toEqual(['Title']);
    vi.advanceTimersByTime(1);
    expect(synth.texts()).toEqual(['Title', 'One.']);
    expect(highlighted()).toBe('One.');
    synth.end();
    vi.advanceTimersByTime(PAUSE_MS - 1);
    expect(synth.texts()).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(synth.texts()).toEqual(['Title', 'One.', 'Two.']);
  });

  it('stops at the end of the list and removes the highlight, emptied first (the webview repaints only then)', () => {
    engine.start(owner(), fixture(), 3);
    const shown = highlights.get('tts') as unknown as Set<Range>;
    finish();
    expect(engine.snapshot()).toEqual({ state: 'stopped', path: null, viewId: null });
    expect(highlights.has('tts')).toBe(false);
    expect(shown.size).toBe(0);
  });

  it.each([
    ['interrupted', 'playing'],
    ['canceled', 'playing'],
    ['synthesis-failed', 'stopped'],
    ['audio-hardware', 'stopped'],
  ])('a speech error "%s" leaves reading %s', (error, state) => {
    engine.start(owner(), fixture(), 1);
    synth.fail(error);
    expect(engine.snapshot().state).toBe(state);
    expect(highlights.has('tts')).toBe(state === 'playing');
  });

  it('never lets an old utterance advance the reading', () => {
    engine.start(owner(), fixture(), 1);
    const old = synth.speaking;
    engine.step(1);
    expect(synth.texts()).toEqual(['One.', 'Two.']);
    // The old one's end and error arrive late: nothing moves, nothing stops.
    synth.end(old);
    synth.fail('synthesis-failed', old);
    vi.advanceTimersByTime(1000);
    expect(synth.texts()).toEqual(['One.', 'Two.']);
    expect(engine.snapshot().state).toBe('playing');
    // A pause timer already running for a sentence is dropped by a step.
    finish(0);
    engine.step(-1);
    vi.advanceTimersByTime(1000);
    expect(synth.texts()).toEqual(['One.', 'Two.', 'One.']);
  });

  it('pauses and resumes from the beginning of the sentence; stepping also resumes', () => {
    const states: string[] = [];
    engine.subscribe(() => states.push(engine.snapshot().state));
    engine.start(owner(), fixture(), 2);
    engine.pause();
    expect(engine.snapshot().state).toBe('paused');
    vi.advanceTimersByTime(1000);
    engine.resume();
    expect(synth.texts()).toEqual(['Two.', 'Two.']);
    engine.pause();
    engine.step(1);
    expect(synth.texts()).toEqual(['Two.', 'Two.', 'Three.']);
    expect(states).toEqual(['playing', 'paused', 'playing', 'paused', 'playing']);
    // Resume and pause out of their states do nothing.
    engine.resume();
    expect(synth.texts()).toHaveLength(3);
  });

  it('steps down to the first sentence and stops past the last', () => {
    engine.start(owner(), fixture(), 0);
    engine.step(-1);
    expect(synth.texts()).toEqual(['Title', 'Title']);
    engine.start(owner(), fixture(), 3);
    engine.step(1);
    expect(engine.snapshot().state).toBe('stopped');
    engine.step(1);
    expect(synth.texts()).toEqual(['Title', 'Title', 'Three.']);
  });

  it('stops only for the path it reads', () => {
    engine.start(owner('/a.md'), fixture(), 0);
    engine.stopIf('/b.md');
    expect(engine.snapshot()).toEqual({ state: 'playing', path: '/a.md', viewId: 1 });
    engine.stopIf('/a.md');
    expect(engine.snapshot().state).toBe('stopped');
    expect(highlights.has('tts')).toBe(false);
  });

  it('reads a selection without highlight, 120 ms apart, and ignores steps meanwhile', () => {
    engine.start(owner(), fixture(), 1);
    engine.startSel(owner(), ['Picked one.', 'Picked two.']);
    expect(highlights.has('tts')).toBe(false);
    expect(engine.inSel()).toBe(true);
    engine.step(1);
    expect(synth.texts()).toEqual(['One.', 'Picked one.']);
    engine.pause();
    engine.resume();
    finish();
    expect(synth.texts()).toEqual(['One.', 'Picked one.', 'Picked one.', 'Picked two.']);
    finish();
    expect(engine.snapshot().state).toBe('stopped');
    expect(engine.inSel()).toBe(false);
  });

  it('reads on into the sentences the owner still holds, and stops when there are none', () => {
    const more = vi.fn((last: Sentence) => (last.text === 'B.' ? fixture([['C.', false]]) : []));
    engine.start(owner('/a.md', more), fixture([['A.', false], ['B.', false]]), 1);
    finish();
    expect(more).toHaveBeenCalledTimes(1);
    expect(synth.texts()).toEqual(['B.', 'C.']);
    expect(highlighted()).toBe('C.');
    finish();
    expect(engine.snapshot().state).toBe('stopped');
  });

  it('speaks with the chosen voice and its language, else with the language set', () => {
    const voice = { name: 'kal', lang: 'en-US' } as SpeechSynthesisVoice;
    engine.configure({ rate: 1.5, pitch: 0.75, volume: 0.25, voice, lang: 'fr' });
    engine.start(owner(), fixture(), 1);
    expect(synth.spoken[0]).toMatchObject({ voice, lang: 'en-US', rate: 1.5, pitch: 0.75, volume: 0.25 });
    engine.configure({ voice: null });
    engine.step(1);
    expect(synth.spoken[1]).toMatchObject({ voice: null, lang: 'fr', rate: 1.5 });
  });

  it('reads without highlight where the page has no custom highlights', () => {
    (globalThis as { CSS?: unknown }).CSS = undefined;
    engine.start(owner(), fixture(), 1);
    finish();
    expect(synth.texts()).toEqual(['One.', 'Two.']);
  });
});
