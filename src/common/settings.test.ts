import { describe, expect, it } from 'vitest';
import {
  colorKeys,
  defaultSettings,
  docMetrics,
  isHexColor,
  normalizeSettings,
  parseSettings,
  parseSkillSettings,
  settingsKeys,
} from './settings';

const parse = (stored: unknown) => parseSettings(JSON.stringify(stored));

describe('settings model surface', () => {
  it('defaults hold every key in the model order, as fresh objects', () => {
    expect(settingsKeys).toEqual([
      'lang', 'theme', 'colors', 'fonts', 'doc', 'headingStyles', 'indentHeading', 'indentContent', 'blockFrames',
      'loadAnim', 'inputAssist', 'imageDir', 'imageRules', 'imageMaxWidth', 'tocDepth', 'railFolded', 'skill',
      'skillBarSeen', 'tts', 'privacy',
    ]);
    const a = defaultSettings();
    a.doc.fontSize = 20;
    a.imageRules.push({ prefix: 'x', dir: 'y' });
    expect(defaultSettings().doc.fontSize).toBe(16);
    expect(defaultSettings().imageRules).toEqual([]);
    expect(defaultSettings().headingStyles.h4).toEqual({ marker: 'bookmark', underline: 'none' });
    expect(Object.keys(docMetrics)).toEqual(['fontSize', 'lineHeight', 'blockGap', 'padLeft', 'listIndent']);
    expect(colorKeys).toEqual(['appText', 'appBg', 'docText', 'docAccent', 'success', 'warn', 'danger']);
  });

  it.each([
    ['#abcdef', true],
    ['#ABCDEF', true],
    ['#abc', false],
    ['abcdef', false],
    ['#abcdeg', false],
    ['#abcdef ', false],
    [123456, false],
  ])('isHexColor(%j) is %s', (value, ok) => {
    expect(isHexColor(value)).toBe(ok);
  });
});

describe('parseSettings falls back to the defaults', () => {
  it.each(['', 'null', '5', 'true', '"text"', '{bad json', '[1,2]'])('for the text %j', (text) => {
    expect(parseSettings(text)).toEqual(defaultSettings());
  });
});

type Case = [name: string, stored: unknown, pick: (s: ReturnType<typeof parseSettings>) => unknown, expected: unknown];

const cases: Case[] = [
  ['lang kept when known', { lang: 'th' }, (s) => s.lang, 'th'],
  ['lang unknown', { lang: 'de' }, (s) => s.lang, 'en'],
  ['lang not a text', { lang: 5 }, (s) => s.lang, 'en'],
  ['theme light', { theme: 'light' }, (s) => s.theme, 'light'],
  ['theme other', { theme: 'blue' }, (s) => s.theme, 'dark'],
  ['colours: only valid hex kept, lower case', { colors: { light: { appText: '#ABCDEF', appBg: 'red' } } },
    (s) => s.colors, { light: { appText: '#abcdef' }, dark: {} }],
  ['colours: unknown members dropped', { colors: { light: { other: '#000000' }, sepia: {}, dark: { warn: '#00ff00' } } },
    (s) => s.colors, { light: {}, dark: { warn: '#00ff00' } }],
  ['colours: not an object', { colors: 'x' }, (s) => s.colors, { light: {}, dark: {} }],
  ['legacy colour equal to old default not migrated', { themeMain: '#0A0A0A' }, (s) => s.colors.light, {}],
  ['legacy colours migrated', { themeMain: '#22C55E', themeShell: '#111111', themeAccent: '#ff0000' },
    (s) => s.colors, { light: { appText: '#22c55e', docText: '#22c55e', appBg: '#111111', docAccent: '#ff0000' }, dark: {} }],
  ['legacy colours ignored when colors present', { colors: {}, themeMain: '#22c55e' }, (s) => s.colors.light, {}],
  ['legacy colours migrated when colors null', { colors: null, themeAccent: '#123456' }, (s) => s.colors.light,
    { docAccent: '#123456' }],
  ['legacy keys never kept', { themeMain: '#22c55e', themeShell: 'x', themeAccent: 1, guide: true },
    (s) => ['themeMain', 'themeShell', 'themeAccent', 'guide'].filter((k) => k in s), []],
  ['fonts: texts kept, others empty', { fonts: { ui: 'Inter', doc: 5, extra: 'x' } }, (s) => s.fonts,
    { ui: 'Inter', doc: '', code: '' }],
  ['doc fontSize below range', { doc: { fontSize: 9.5 } }, (s) => s.doc.fontSize, 16],
  ['doc fontSize at maximum', { doc: { fontSize: 30 } }, (s) => s.doc.fontSize, 30],
  ['doc fontSize keeps decimals', { doc: { fontSize: 15.5 } }, (s) => s.doc.fontSize, 15.5],
  ['doc fontSize as text', { doc: { fontSize: '20' } }, (s) => s.doc.fontSize, 16],
  ['doc lineHeight at maximum', { doc: { lineHeight: 2.5 } }, (s) => s.doc.lineHeight, 2.5],
  ['doc lineHeight above', { doc: { lineHeight: 2.6 } }, (s) => s.doc.lineHeight, 1.4],
  ['doc other members dropped', { doc: { zoom: 3, padLeft: 0 } }, (s) => s.doc,
    { fontSize: 16, lineHeight: 1.4, blockGap: 10, padLeft: 0, listIndent: 18 }],
  ['headings: star kept, h7 dropped', { headingStyles: { h2: { marker: 'star' }, h7: { marker: 'bar' } } },
    (s) => [s.headingStyles.h2, Object.keys(s.headingStyles)],
    [{ marker: 'star', underline: 'none' }, ['h1', 'h2', 'h3', 'h4', 'h5', 'h6']]],
  ['headings: non-text fields keep defaults', { headingStyles: { h1: { marker: 3, underline: 'dotted' }, h3: 7 } },
    (s) => [s.headingStyles.h1, s.headingStyles.h3], [{ marker: 'none', underline: 'dotted' }, { marker: 'bar', underline: 'none' }]],
  ['indents: negative and text fall back', { indentHeading: -1, indentContent: '4' }, (s) => [s.indentHeading, s.indentContent], [18, 0]],
  ['indents: decimals kept', { indentHeading: 0, indentContent: 12.5 }, (s) => [s.indentHeading, s.indentContent], [0, 12.5]],
  ['indents: infinite number falls back', '{"indentHeading": 1e999}', (s) => s.indentHeading, 18],
  ['imageMaxWidth 0', { imageMaxWidth: 0 }, (s) => s.imageMaxWidth, 0],
  ['imageMaxWidth decimal', { imageMaxWidth: 960.5 }, (s) => s.imageMaxWidth, 960],
  ['imageMaxWidth negative', { imageMaxWidth: -1 }, (s) => s.imageMaxWidth, 960],
  ['tocDepth 7', { tocDepth: 7 }, (s) => s.tocDepth, 2],
  ['tocDepth 6', { tocDepth: 6 }, (s) => s.tocDepth, 6],
  ['tocDepth 2.5', { tocDepth: 2.5 }, (s) => s.tocDepth, 2],
  ['railFolded not boolean', { railFolded: 1 }, (s) => s.railFolded, false],
  ['truth flags read by truthiness', { blockFrames: 'yes', loadAnim: 0, inputAssist: null },
    (s) => [s.blockFrames, s.loadAnim, s.inputAssist], [true, false, false]],
  ['inputAssist absent stays on', {}, (s) => s.inputAssist, true],
  ['imageDir not a text', { imageDir: 42 }, (s) => s.imageDir, ''],
  ['imageDir text', { imageDir: 'D:/pict' }, (s) => s.imageDir, 'D:/pict'],
  ['imageRules keeps only text prefix and dir',
    { imageRules: [{ prefix: 'C:/a', dir: 'img' }, { prefix: 1, dir: 'x' }, 'rule', null, { prefix: 'p' }, { prefix: '', dir: '', note: 1 }] },
    (s) => s.imageRules, [{ prefix: 'C:/a', dir: 'img' }, { prefix: '', dir: '', note: 1 }]],
  ['imageRules not a list', { imageRules: { prefix: 'a', dir: 'b' } }, (s) => s.imageRules, []],
  ['tts autoScroll 0', { tts: { autoScroll: 0 } }, (s) => s.tts.autoScroll, true],
  ['tts autoScroll false', { tts: { autoScroll: false } }, (s) => s.tts.autoScroll, false],
  ['tts volume above range', { tts: { volume: 1.2 } }, (s) => s.tts.volume, 0.8],
  ['tts as text', { tts: 'fast' }, (s) => s.tts, defaultSettings().tts],
  ['tts members', { tts: { rate: 0.5, pitch: 2, volume: 0, lang: '*', voice: 7 } }, (s) => s.tts,
    { rate: 0.5, pitch: 2, volume: 0, lang: '*', voice: '', autoScroll: true }],
  ['privacy usage as text', { privacy: { usage: 'true', autoError: true } }, (s) => s.privacy, { usage: false, autoError: true }],
  ['privacy absent', {}, (s) => s.privacy, { usage: false, autoError: false }],
  ['skillBarSeen not a text', { skillBarSeen: 1 }, (s) => s.skillBarSeen, ''],
  ['extra keys carried after the model keys, in stored order', { zeta: [1], lang: 'fr', alpha: { a: null } },
    (s) => Object.keys(s).slice(settingsKeys.length).map((k) => [k, s[k]]), [['zeta', [1]], ['alpha', { a: null }]]],
  ['a "__proto__" key is carried as data', '{"__proto__": {"polluted": 1}}',
    (s) => [Object.getPrototypeOf(s) === Object.prototype, JSON.parse(JSON.stringify(s)).__proto__], [true, { polluted: 1 }]],
];

describe('parseSettings validates each member on its own', () => {
  it.each(cases)('%s', (_name, stored, pick, expected) => {
    const s = typeof stored === 'string' ? parseSettings(stored) : parse(stored);
    expect(pick(s)).toEqual(expected);
    expect(Object.keys(s).slice(0, settingsKeys.length)).toEqual(settingsKeys);
  });
});

describe('parseSkillSettings', () => {
  it.each([
    ['absent', undefined, { claude: false, agents: false, dirs: [], auto: true }],
    ['legacy scope user', { scope: 'user' }, { claude: true, agents: false, dirs: [], auto: true }],
    ['legacy scope custom with duplicate folders', { scope: 'custom', dirs: ['C:\\a\\', 'C:/a', '  ', 5, 'D:/b'] },
      { claude: false, agents: false, dirs: ['C:\\a\\', 'D:/b'], auto: true }],
    ['legacy user with claude false', { user: true, claude: false, agents: true }, { claude: false, agents: true, dirs: [], auto: true }],
    ['current form, claude 1', { claude: 1, agents: true, auto: 0 }, { claude: false, agents: true, dirs: [], auto: true }],
    ['current form, auto false', { claude: true, dirs: ['x', 'X'], auto: false }, { claude: true, agents: false, dirs: ['x', 'X'], auto: false }],
  ])('%s', (_name, value, expected) => {
    expect(parseSkillSettings(value)).toEqual(expected);
  });
});

/** A small deterministic generator of JSON-like values around the model's keys. */
function randomStored(seed: number): unknown {
  let x = seed || 1;
  const rnd = () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pickOne = <T,>(list: readonly T[]): T => list[Math.floor(rnd() * list.length)];
  const scalars = [null, true, false, 0, -1, 1, 2.5, 16, 961, 'x', '', '#ABCDEF', '#abc', 'light', 'ja', '*', 1e308];
  const value = (depth: number): unknown => {
    const r = rnd();
    if (depth > 2 || r < 0.5) return pickOne(scalars);
    if (r < 0.7) return Array.from({ length: Math.floor(rnd() * 3) }, () => value(depth + 1));
    const keys = ['light', 'dark', 'appText', 'fontSize', 'marker', 'underline', 'h1', 'h7', 'prefix', 'dir', 'usage',
      'scope', 'dirs', 'claude', 'rate', 'volume', 'autoScroll', 'ui', 'other'];
    return Object.fromEntries(Array.from({ length: Math.floor(rnd() * 4) }, () => [pickOne(keys), value(depth + 1)]));
  };
  const keys = [...settingsKeys, 'themeMain', 'themeAccent', 'guide', 'extra', 'more'];
  return Object.fromEntries(keys.filter(() => rnd() < 0.6).map((k) => [k, value(0)]));
}

describe('validation is idempotent', () => {
  const inputs: [string, unknown][] = [
    ['defaults', defaultSettings()],
    ['legacy file', { themeMain: '#22c55e', guide: 1, skill: { scope: 'custom', dirs: ['a/', 'a'] }, x: 1 }],
    ...Array.from({ length: 200 }, (_, i): [string, unknown] => [`random #${i}`, randomStored(i + 7)]),
  ];
  it.each(inputs)('%s', (_name, stored) => {
    const once = normalizeSettings(stored);
    expect(normalizeSettings(once)).toEqual(once);
    const text = JSON.stringify(once);
    expect(JSON.stringify(parseSettings(text))).toBe(text);
  });
});
