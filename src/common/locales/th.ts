import { en, type Dictionary } from './en';

export const th: Dictionary = en;
