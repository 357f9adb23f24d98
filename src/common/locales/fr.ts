import { en, type Dictionary } from './en';

export const fr: Dictionary = en;
