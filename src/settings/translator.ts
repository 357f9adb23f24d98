/** The settings window's translator: bound to the draft's language below the dialog, the key itself elsewhere. */
import { createContext, useContext } from 'react';
import { translateIn, type TextRef, type TextVars } from '../common/i18n';

export type Translate = (key: TextRef | string, vars?: TextVars) => string;

/** Text of a key in a language. Texts that are no key (the "Skill" label, a rule's prefix) pass through. */
export const translatorFor =
  (lang: string): Translate =>
  (key, vars) =>
    translateIn(lang, key as TextRef, vars);

const identity: Translate = (key) => (typeof key === 'string' ? key : key[0]);

export const TranslateContext = createContext<Translate>(identity);

/** The translator of the surrounding dialog. */
export const useTranslate = (): Translate => useContext(TranslateContext);
