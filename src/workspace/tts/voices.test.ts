import { afterEach, describe, expect, it } from 'vitest';
import { chooseVoice, localVoices, voiceLabel } from './voices';
import { installFakeSpeech } from './testing/fakeSpeech';

const v = (name: string, lang: string, localService = true) => ({ name, lang, localService }) as SpeechSynthesisVoice;

// The machine's four English voices and, for the cases that need them, voices of other languages.
const EN = [v('awb', 'en-GB'), v('kal', 'en-US'), v('rms', 'en-US'), v('slt', 'en-US')];
const MIXED = [...EN, v('Microsoft Ayumi', 'ja-JP'), v('Microsoft Pattara', 'th-TH')];

let restore: (() => void) | null = null;
afterEach(() => {
  restore?.();
  restore = null;
});

describe('localVoices', () => {
  it.each([
    ['keeps local voices not named online, by language tag then name', [v('slt', 'en-US'), v('Zed Online (Natural)', 'en-US'), v('cloud', 'de-DE', false), v('awb', 'en-GB'), v('kal', 'en-US')], ['awb', 'kal', 'slt']],
    // WebKitGTK's own voices: all on the machine, none marked local.
    ['takes voices of a synthesis that marks none as local, still not the online ones', [v('kal', 'en-US', false), v('awb', 'en-US', false), v('Web Online', 'en-US', false)], ['awb', 'kal']],
  ])('%s', (_name, voices, expected) => {
    const fake = installFakeSpeech();
    restore = fake.restore;
    fake.synth.voices = voices;
    expect(localVoices().map((x) => x.name)).toEqual(expected);
  });

  it('answers no voices without a speech synthesis', () => {
    expect(localVoices()).toEqual([]);
  });
});

describe('chooseVoice', () => {
  const cases: [string, SpeechSynthesisVoice[], { lang: string; voice: string }, string, { filter: string; offered: string[]; voice: string | null; lang: string }][] = [
    ['no preference and an English interface: English voices', MIXED, { lang: '', voice: '' }, 'en', { filter: 'en', offered: ['awb', 'kal', 'rms', 'slt'], voice: 'awb', lang: 'en-GB' }],
    ['no voice for the interface language: all voices', EN, { lang: '', voice: '' }, 'ja', { filter: '*', offered: ['awb', 'kal', 'rms', 'slt'], voice: 'awb', lang: 'en-GB' }],
    ['a stored voice of the filter', EN, { lang: 'en', voice: 'slt' }, 'en', { filter: 'en', offered: ['awb', 'kal', 'rms', 'slt'], voice: 'slt', lang: 'en-US' }],
    ['a stored voice that no longer exists: the first offered', EN, { lang: 'en', voice: 'gone' }, 'en', { filter: 'en', offered: ['awb', 'kal', 'rms', 'slt'], voice: 'awb', lang: 'en-GB' }],
    ['a stored language that no longer exists: the interface one', EN, { lang: 'de', voice: '' }, 'en', { filter: 'en', offered: ['awb', 'kal', 'rms', 'slt'], voice: 'awb', lang: 'en-GB' }],
    ['a chosen language filter', MIXED, { lang: 'ja', voice: 'slt' }, 'en', { filter: 'ja', offered: ['Microsoft Ayumi'], voice: 'Microsoft Ayumi', lang: 'ja-JP' }],
    ['no voices at all: nothing chosen, the interface language spoken', [], { lang: 'en', voice: 'slt' }, 'fr', { filter: '*', offered: [], voice: null, lang: 'fr' }],
  ];
  it.each(cases)('%s', (_name, voices, prefs, ui, expected) => {
    const choice = chooseVoice(voices, prefs, ui);
    expect({ filter: choice.filter, offered: choice.offered.map((x) => x.name), voice: choice.voice?.name ?? null, lang: choice.lang }).toEqual(expected);
  });

  it('lists each language code once, in voice order', () => {
    expect(chooseVoice(MIXED, { lang: '*', voice: '' }, 'en').codes).toEqual(['en', 'ja', 'th']);
  });
});

describe('voiceLabel', () => {
  it('drops a leading "Microsoft " and names the language only when all languages are offered', () => {
    expect(voiceLabel(MIXED[4], false, 'en')).toBe('Ayumi');
    expect(voiceLabel(MIXED[4], true, 'en')).toBe('Ayumi (Japanese)');
    expect(voiceLabel(v('x', 'zz-ZZ'), true, 'en')).toBe('x (zz)');
  });
});
