import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  currentLanguage,
  dictionaries,
  i18nKeyPattern,
  languageCodes,
  languageList,
  languageMeta,
  normalizeLanguage,
  setLanguage,
  subscribeLanguage,
  translate,
  translateIn,
  useLanguage,
  type I18nKey,
  type LanguageCode,
  type TextRef,
} from './i18n';
import { en } from './locales/en';

const keys = Object.keys(en) as I18nKey[];
const placeholders = (text: string) => [...text.matchAll(/\{([^{}]*)\}/g)].map((m) => m[1]).sort();

beforeEach(() => setLanguage('en'));

describe('public surface', () => {
  it('lists the five languages in order with their own names', () => {
    expect(languageList).toEqual([
      ['ja', '日本語'],
      ['en', 'English'],
      ['fr', 'Français'],
      ['es', 'Español'],
      ['th', 'ไทย'],
    ]);
    expect(languageCodes).toEqual(['ja', 'en', 'fr', 'es', 'th']);
  });

  it.each([
    ['ja', '日本語', false],
    ['en', 'English', true],
    ['fr', 'Français', true],
    ['es', 'Español', true],
    ['th', 'ไทย', false],
    ['de', 'English', true],
    [null, 'English', true],
  ])('languageMeta(%s)', (code, name, upper) => {
    expect(languageMeta(code)).toEqual({ name, upper });
  });

  it.each([
    ['fr', 'fr'],
    ['de', 'en'],
    ['', 'en'],
    [null, 'en'],
    [undefined, 'en'],
    ['FR', 'en'],
    ['toString', 'en'],
  ])('normalizeLanguage(%j) is %s', (code, expected) => {
    expect(normalizeLanguage(code)).toBe(expected);
  });
});

describe('dictionaries', () => {
  const families: [string, number][] = [
    ['common', 26],
    ['set', 122],
    ['shell', 19],
    ['doc', 51],
    ['menu', 4],
    ['edit', 59],
    ['file', 17],
    ['img', 14],
    ['table', 5],
    ['privacy', 23],
    ['feedback', 13],
    ['update', 17],
    ['err', 7],
  ];

  it('holds 377 well-formed keys in 13 families', () => {
    expect(keys).toHaveLength(377);
    expect(keys.filter((k) => !i18nKeyPattern.test(k))).toEqual([]);
    const counts = new Map<string, number>();
    for (const key of keys) counts.set(key.split('.')[0], (counts.get(key.split('.')[0]) ?? 0) + 1);
    expect([...counts]).toEqual(families);
  });

  it('uses only the known placeholder names in English', () => {
    const known = new Set('n name v err line tag raw path list src p max app os lang'.split(' '));
    expect(keys.flatMap((k) => placeholders(en[k])).filter((p) => !known.has(p))).toEqual([]);
  });

  // Japanese and Thai say "the Skill" without the product name in four of the skill texts.
  const productNameTexts: Record<LanguageCode, number> = { ja: 14, en: 18, fr: 18, es: 18, th: 14 };

  describe.each(languageCodes)('%s', (code) => {
    const dict = dictionaries[code].dict;

    it('has exactly the English keys', () => {
      expect(Object.keys(dict).sort()).toEqual([...keys].sort());
    });

    it('has no empty text', () => {
      expect(keys.filter((k) => dict[k].trim() === '')).toEqual([]);
    });

    it('carries the English placeholders of every key', () => {
      const differing = keys.filter((k) => placeholders(dict[k]).join() !== placeholders(en[k]).join());
      expect(differing.map((k) => [k, dict[k]])).toEqual([]);
    });

    it('breaks lines only where English does', () => {
      const multiline = keys.filter((k) => dict[k].includes('\n'));
      expect(multiline).toEqual(keys.filter((k) => en[k].includes('\n')));
      for (const k of multiline) expect(dict[k].split('\n').length, k).toBe(en[k].split('\n').length);
    });

    it('writes the product name as Lorvex', () => {
      expect(keys.filter((k) => dict[k].includes('Lorvex'))).toHaveLength(productNameTexts[code]);
      const rest = (k: I18nKey) => dict[k].replaceAll('Lorvex', '').replaceAll('lorvex-md/', '');
      const misspelt = keys.filter((k) => /lorvex/i.test(rest(k)));
      expect(misspelt).toEqual([]);
    });
  });

  it.each(languageCodes.filter((code) => code !== 'en'))('translates %s rather than copying English', (code) => {
    // Names, shortcuts and counters legitimately stay the same; whole families copied over do not.
    const dict = dictionaries[code].dict;
    expect(keys.filter((k) => dict[k] === en[k]).length).toBeLessThan(keys.length / 10);
  });

  it('names exactly the keys with line breaks', () => {
    expect(keys.filter((k) => en[k].includes('\n')).sort()).toEqual(
      ['file.unsavedClose', 'file.unsavedCloseList', 'file.unsavedQuit', 'img.externalUrl', 'img.loadFailed'].sort(),
    );
  });
});

describe('translateIn', () => {
  // Keys that are deliberately absent, typed loosely as a caller with a computed key would.
  const loose = (key: string) => key as I18nKey;

  it.each<[string, string, TextRef, Record<string, string | number> | undefined, string]>([
    ['fills a placeholder', 'en', 'file.notFound', { name: 'a.md' }, '“a.md” was not found'],
    ['leaves an unfilled placeholder', 'en', 'file.notFound', undefined, '“{name}” was not found'],
    ['takes vars from a pair', 'en', ['set.headingN', { n: 3 }], undefined, 'Heading 3'],
    ['prefers the pair over vars', 'en', ['set.headingN', { n: 3 }], { n: 4 }, 'Heading 3'],
    ['writes numbers shortly', 'en', 'update.downloading', { p: 12.5 }, 'Downloading the update 12.5%'],
    ['writes a float exactly', 'en', 'set.timesUnit', { n: 0.1 + 0.2 }, '0.30000000000000004x'],
    ['replaces every occurrence', 'en', 'update.available', { v: '{n}/{n}', n: 2 }, 'New version 2/2 is available'],
    ['ignores extra vars', 'en', 'common.save', { n: 1 }, 'Save'],
    ['replaces literally', 'en', 'edit.htmlNotAllowed', { raw: '$& $1 <b>' }, 'Not allowed: $& $1 <b>'],
    ['lets later vars see earlier ones', 'en', 'update.available', { v: '{n}', n: 7 }, 'New version 7 is available'],
    ['keeps line breaks', 'en', 'file.unsavedQuit', { n: 2 }, 'Unsaved changes: 2\nQuit without saving?'],
    ['reads Japanese first for an unknown language', 'xx', 'common.save', undefined, '保存'],
    ['passes a non-key through', 'en', loose('Hello'), undefined, 'Hello'],
  ])('%s', (_name, lang, key, vars, expected) => {
    expect(translateIn(lang, key, vars)).toBe(expected);
  });

  it('falls back to English, then Japanese, for a text a language lacks', async () => {
    vi.resetModules();
    vi.doMock('./locales/fr', () => ({ fr: {} }));
    vi.doMock('./locales/en', () => ({ en: { 'common.save': 'Save' } }));
    try {
      const fresh = await import('./i18n');
      expect(fresh.translateIn('fr', 'common.save')).toBe('Save');
      expect(fresh.translateIn('fr', 'common.close')).toBe('閉じる');
    } finally {
      vi.doUnmock('./locales/fr');
      vi.doUnmock('./locales/en');
      vi.resetModules();
    }
  });

  it('shows a missing key as itself and warns once per key', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      expect(translateIn('en', loose('doc.nope'))).toBe('doc.nope');
      expect(translateIn('fr', loose('doc.nope'))).toBe('doc.nope');
      expect(translateIn('en', loose('Hello'))).toBe('Hello');
      expect(translateIn('en', loose('set.Bad'))).toBe('set.Bad');
      expect(warn.mock.calls).toEqual([['i18n: 未登録のUIテキストID "doc.nope"']]);
    } finally {
      warn.mockRestore();
    }
  });
});

describe('language state', () => {
  let calls: number;
  let unsubscribe: () => void;
  beforeEach(() => {
    calls = 0;
    unsubscribe = subscribeLanguage(() => calls++);
  });
  afterEach(() => unsubscribe());

  it.each([['de'], [''], [null]])('makes en current for %j', (code) => {
    setLanguage('fr');
    setLanguage(code);
    expect(currentLanguage()).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    expect(calls).toBe(2);
  });

  it('rewrites lang but notifies nobody when the language stays', () => {
    document.documentElement.lang = 'zz';
    setLanguage('en');
    expect(document.documentElement.lang).toBe('en');
    expect(calls).toBe(0);
  });

  it('translates in the current language', () => {
    setLanguage('ja');
    expect(translate('common.save')).toBe(dictionaries.ja.dict['common.save']);
    expect(translate(['set.headingN', { n: 2 }])).toBe(translateIn('ja', 'set.headingN', { n: 2 }));
    expect(calls).toBe(1);
  });

  it('stops notifying after unsubscribe', () => {
    unsubscribe();
    setLanguage('th');
    expect(calls).toBe(0);
  });
});

describe('useLanguage', () => {
  it('renders again when the language changes', async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const seen: string[] = [];
    function Probe() {
      const lang = useLanguage();
      seen.push(lang);
      return createElement('span', null, translate('common.save'));
    }
    const host = document.createElement('div');
    const root = createRoot(host);
    try {
      await act(async () => root.render(createElement(Probe)));
      expect(host.textContent).toBe('Save');
      await act(async () => setLanguage('fr'));
      expect(host.textContent).toBe(dictionaries.fr.dict['common.save']);
      await act(async () => setLanguage('fr'));
      expect(seen).toEqual(['en', 'fr']);
    } finally {
      await act(async () => root.unmount());
    }
  });
});
