/**
 * Interface texts of the main and settings pages in five languages, looked up by key, with the page's current
 * interface language. It depends on nothing else in the app: the preferences decide the language and
 * `applySettings` sets it.
 */
import { useSyncExternalStore } from 'react';
import { en, type Dictionary, type I18nKey } from './locales/en';
import { es } from './locales/es';
import { fr } from './locales/fr';
import { ja } from './locales/ja';
import { th } from './locales/th';

export type { Dictionary, I18nKey };

export type LanguageCode = 'ja' | 'en' | 'fr' | 'es' | 'th';

/** How a language presents itself. */
export interface LanguageMeta {
  /** The language's name in its own script. */
  readonly name: string;
  /** Whether the script has letter case (the settings page then shows its titles in capitals). */
  readonly upper: boolean;
}

interface LanguageEntry {
  readonly meta: LanguageMeta;
  readonly dict: Dictionary;
}

/** Every language, in the order the language choice lists them. */
export const dictionaries: Readonly<Record<LanguageCode, LanguageEntry>> = {
  ja: { meta: { name: '日本語', upper: false }, dict: ja },
  en: { meta: { name: 'English', upper: true }, dict: en },
  fr: { meta: { name: 'Français', upper: true }, dict: fr },
  es: { meta: { name: 'Español', upper: true }, dict: es },
  th: { meta: { name: 'ไทย', upper: false }, dict: th },
};

/** The language codes in table order. */
export const languageCodes = Object.keys(dictionaries) as readonly LanguageCode[];

/** [code, own name] of each language, in table order. */
export const languageList: ReadonlyArray<readonly [LanguageCode, string]> = languageCodes.map(
  (code) => [code, dictionaries[code].meta.name] as const,
);

/** Keys of this shape are reported once when they have no text; other strings pass through silently. */
export const i18nKeyPattern =
  /^(common|set|shell|doc|menu|edit|file|img|table|privacy|feedback|update|err)\.[a-z][A-Za-z0-9]*$/;

/** Values for "{name}" placeholders; numbers are written in their shortest decimal form. */
export type TextVars = Readonly<Record<string, string | number>>;

/** A key alone, or a key with its placeholder values. */
export type TextRef = I18nKey | readonly [I18nKey, TextVars?];

function isLanguageCode(code: unknown): code is LanguageCode {
  return typeof code === 'string' && Object.prototype.hasOwnProperty.call(dictionaries, code);
}

/**
 * @param code any value, typically a preference read from disk
 * @returns the code when it is one of the five languages, else `en`
 */
export function normalizeLanguage(code: unknown): LanguageCode {
  return isLanguageCode(code) ? code : 'en';
}

/** @returns the name and letter-case flag of the (normalised) language */
export function languageMeta(code: unknown): LanguageMeta {
  return dictionaries[normalizeLanguage(code)].meta;
}

let current: LanguageCode = 'en';
const listeners = new Set<() => void>();
const reported = new Set<string>();

/**
 * Makes a language current. The root element's `lang` attribute is written on every call; subscribers are called
 * synchronously, and only when the language actually changes.
 * @param code any value; unknown codes become `en`
 */
export function setLanguage(code: unknown): void {
  const next = normalizeLanguage(code);
  if (typeof document !== 'undefined') document.documentElement.lang = next;
  if (next === current) return;
  current = next;
  for (const listener of [...listeners]) listener();
}

/** @returns the current language code (`en` until preferences are applied) */
export function currentLanguage(): LanguageCode {
  return current;
}

/**
 * @param listener called after each change of the current language
 * @returns a function that removes the listener again
 */
export function subscribeLanguage(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Component hook: the current language; the component renders again whenever it changes. */
export function useLanguage(): LanguageCode {
  return useSyncExternalStore(subscribeLanguage, currentLanguage, currentLanguage);
}

function lookUp(lang: string, key: string): string | undefined {
  // An unknown language reads the Japanese texts first.
  const first = isLanguageCode(lang) ? dictionaries[lang].dict : ja;
  for (const dict of [first, en, ja]) {
    if (Object.prototype.hasOwnProperty.call(dict, key)) return dict[key as I18nKey];
  }
  return undefined;
}

function fillIn(text: string, vars: TextVars): string {
  let out = text;
  for (const [name, value] of Object.entries(vars)) {
    // Literal replacement, in insertion order: a later value also replaces inside an earlier one.
    out = out.split(`{${name}}`).join(String(value));
  }
  return out;
}

/**
 * The text of a key in a given language, falling back to English, then Japanese, then the key itself.
 * @param lang a language code; an unknown one reads the Japanese texts first
 * @param key the key, or a pair [key, vars] whose vars are used instead of `vars`
 * @param vars placeholder values (default: none); placeholders without a value stay as written
 * @returns the text with its placeholders filled in
 */
export function translateIn(lang: string, key: TextRef, vars?: TextVars): string {
  let id: string;
  if (typeof key === 'string') {
    id = key;
  } else {
    id = key[0];
    vars = key[1];
  }
  let text = lookUp(lang, id);
  if (text === undefined) {
    if (i18nKeyPattern.test(id) && !reported.has(id)) {
      reported.add(id);
      console.warn(`i18n: 未登録のUIテキストID "${id}"`);
    }
    text = id;
  }
  return vars ? fillIn(text, vars) : text;
}

/**
 * The text of a key in the current language; see `translateIn`.
 * @param key the key, or a pair [key, vars]
 * @param vars placeholder values (default: none)
 */
export function translate(key: TextRef, vars?: TextVars): string {
  return translateIn(current, key, vars);
}
