/**
 * Numbers and dates of table cells: reading a number as people write it (group and decimal symbols of either
 * convention, currency signs, percent) and showing it through a column's spreadsheet-like `format`.
 *
 * Everything here works on digit strings, never on floating point, so long numbers round exactly.
 */
import { currentLanguage } from '../../common/i18n';

/** A number read from a cell: sign, integer digits (at least one) and fraction digits (possibly none). */
export interface NumberValue {
  neg: boolean;
  int: string;
  frac: string;
}

/** The group and decimal symbols of an interface language. */
export interface Separators {
  group: string;
  decimal: string;
}

const separatorCache = new Map<string, Separators>();

/** The group and decimal symbols the platform uses for the current interface language (cached per language). */
export function localeSeparators(): Separators {
  const lang = currentLanguage();
  let found = separatorCache.get(lang);
  if (!found) {
    let group = ',';
    let decimal = '.';
    try {
      for (const part of new Intl.NumberFormat(lang).formatToParts(1234567.5)) {
        if (part.type === 'group') group = part.value;
        else if (part.type === 'decimal') decimal = part.value;
      }
    } catch {
      // A platform without the language's data keeps the defaults.
    }
    found = { group, decimal };
    separatorCache.set(lang, found);
  }
  return found;
}

const numberShape = /^([+-]?)[¥$€£]?\s*(\d[\d,.\u0020\u00A0\u202F]*?)\s*[¥$€£]?(%?)$/;

/**
 * Reads a cell text as a number.
 * @param text the cell's text
 * @param pointHint the column's format has a decimal point, so a lone "." is never a group symbol (default: `false`)
 * @returns the number, or null when the text is not one
 */
export function parseNumber(text: string, pointHint = false): NumberValue | null {
  const m = numberShape.exec(text.trim());
  if (!m) return null;
  const body = m[2].replace(/[\u00A0\u202F]/g, ' ');
  const seps = [...body].filter((ch) => ch < '0' || ch > '9');
  const kinds = [...new Set(seps)];
  if (kinds.length > 2) return null;

  let group: string | null = null;
  let decimal: string | null = null;
  if (kinds.includes(' ')) {
    group = ' ';
    decimal = kinds.find((k) => k !== ' ') ?? null;
  } else if (kinds.length === 2) {
    decimal = seps[seps.length - 1];
    group = seps[0];
  } else if (kinds.length === 1) {
    const s = kinds[0];
    const at = body.indexOf(s);
    const before = body.slice(0, at);
    const after = body.slice(at + 1);
    const groupLike =
      seps.length > 1 ||
      (/^\d{3}$/.test(after) &&
        before.length >= 1 &&
        before.length <= 3 &&
        before !== '0' &&
        s !== localeSeparators().decimal &&
        !(pointHint && s === '.'));
    if (groupLike) group = s;
    else decimal = s;
  }

  let intPart = body;
  let frac = '';
  if (decimal !== null) {
    const at = body.indexOf(decimal);
    if (seps.filter((ch) => ch === decimal).length !== 1 || seps[seps.length - 1] !== decimal) return null;
    intPart = body.slice(0, at);
    frac = body.slice(at + 1);
    if (frac === '') return null;
  }
  let int: string;
  if (group !== null) {
    const groups = intPart.split(group);
    if (!/^\d{1,3}$/.test(groups[0]) || groups.slice(1).some((g) => !/^\d{3}$/.test(g))) return null;
    int = groups.join('');
  } else {
    int = intPart;
  }
  if (!/^\d+$/.test(int) || !/^\d*$/.test(frac)) return null;
  if (m[3] === '%') {
    const padded = int.padStart(3, '0');
    frac = padded.slice(-2) + frac;
    int = padded.slice(0, -2);
  }
  return { neg: m[1] === '-', int, frac };
}

/** The numeric value of a read number (for sorting). */
export function numberValueOf(value: NumberValue): number {
  const n = Number(`${value.int}.${value.frac || '0'}`);
  return value.neg ? -n : n;
}

/** Splits a format at every ";" outside double quotes; the quotes stay in the sections. */
function splitSections(format: string): string[] {
  const sections: string[] = [];
  let current = '';
  let quoted = false;
  for (const ch of format) {
    if (ch === '"') quoted = !quoted;
    if (ch === ';' && !quoted) {
      sections.push(current);
      current = '';
    } else {
      current += ch;
    }
  }
  sections.push(current);
  return sections;
}

/** A section without its quoted parts. */
const unquoted = (section: string) => section.replace(/"[^"]*("|$)/g, '');

/**
 * The shown text of a cell in a formatted column.
 * @param format the column's `format` setting
 * @param text the cell's trimmed text
 * @returns the formatted text, or null when the cell shows as written
 */
export function formatCell(format: string, text: string): string | null {
  const sections = splitSections(format);
  const first = unquoted(sections[0]);
  if (/[ymd]/i.test(first)) return formatDate(sections[0], text);
  const value = parseNumber(text, first.includes('.'));
  if (!value) return null;
  if (value.neg && sections.length >= 2) return formatNumber(sections[1], value.int, value.frac);
  const shown = formatNumber(sections[0], value.int, value.frac);
  if (shown === null) return null;
  return value.neg && /[1-9]/.test(value.int + value.frac) ? `-${shown}` : shown;
}

/** Adds one to a digit string, carrying through nines. */
function increment(digits: string): string {
  const out = digits.split('');
  let i = out.length - 1;
  while (i >= 0 && out[i] === '9') out[i--] = '0';
  if (i < 0) return `1${out.join('')}`;
  out[i] = String(Number(out[i]) + 1);
  return out.join('');
}

/**
 * Formats a magnitude with one section of a number format.
 * @param section the section: literal text around one run of the pattern characters 0 # , .
 * @param int integer digits
 * @param frac fraction digits
 * @returns the text, or null when the section has no number pattern
 */
export function formatNumber(section: string, int: string, frac: string): string | null {
  let prefix = '';
  let pattern = '';
  let suffix = '';
  let percents = 0;
  let state: 'before' | 'in' | 'after' = 'before';
  for (let i = 0; i < section.length; i++) {
    const ch = section[i];
    if (ch === '"') {
      const close = section.indexOf('"', i + 1);
      const literal = section.slice(i + 1, close === -1 ? section.length : close);
      i = close === -1 ? section.length : close;
      if (state === 'in') state = 'after';
      if (state === 'before') prefix += literal;
      else suffix += literal;
      continue;
    }
    if ('0#,.'.includes(ch) && state !== 'after') {
      state = 'in';
      pattern += ch;
      continue;
    }
    if (state === 'in') state = 'after';
    if (ch === '%') percents++;
    if (state === 'before') prefix += ch;
    else suffix += ch;
  }
  if (!pattern) return null;

  if (percents > 0) {
    const shift = 2 * percents;
    const padded = frac.padEnd(shift, '0');
    int += padded.slice(0, shift);
    frac = padded.slice(shift);
  }

  const point = pattern.indexOf('.');
  const intPattern = point === -1 ? pattern : pattern.slice(0, point);
  const fracPattern = point === -1 ? '' : pattern.slice(point + 1).replace(/[,.]/g, '');
  const places = fracPattern.length;
  const minFrac = [...fracPattern].filter((c) => c === '0').length;
  const minInt = [...intPattern].filter((c) => c === '0').length;
  const grouping = intPattern.includes(',');

  const fracKept = frac.padEnd(places, '0').slice(0, places);
  let kept = int + fracKept;
  if ((frac[places] ?? '0') >= '5') kept = increment(kept);
  let intDigits = kept.slice(0, kept.length - places).replace(/^0+(?=\d)/, '');
  let fracDigits = places > 0 ? kept.slice(kept.length - places) : '';

  fracDigits = fracDigits.replace(/0+$/, '').padEnd(minFrac, '0');
  if (intDigits === '0' && minInt === 0) intDigits = '';
  else intDigits = intDigits.padStart(minInt, '0');

  const { group, decimal } = localeSeparators();
  if (grouping) intDigits = intDigits.replace(/\B(?=(\d{3})+$)/g, group);
  return prefix + intDigits + (fracDigits ? decimal + fracDigits : '') + suffix;
}

const dateShape = /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})$/;

/**
 * Formats a date written year first.
 * @param pattern runs of y, m and d (either case), quoted literal text and other characters shown as written
 * @param text the cell's text, such as 2026-9-1 or 2026/09/01
 * @returns the text, or null when the text is not such a date
 */
export function formatDate(pattern: string, text: string): string | null {
  const m = dateShape.exec(text);
  if (!m) return null;
  const year = m[1];
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  let out = '';
  for (let i = 0; i < pattern.length; ) {
    const ch = pattern[i];
    if (ch === '"') {
      const close = pattern.indexOf('"', i + 1);
      out += pattern.slice(i + 1, close === -1 ? pattern.length : close);
      i = close === -1 ? pattern.length : close + 1;
      continue;
    }
    const lower = ch.toLowerCase();
    if (lower === 'y' || lower === 'm' || lower === 'd') {
      let run = 1;
      while (i + run < pattern.length && pattern[i + run].toLowerCase() === lower) run++;
      if (lower === 'y') out += run >= 4 ? year : year.slice(-2);
      else {
        const n = String(lower === 'm' ? month : day);
        out += run >= 2 ? n.padStart(2, '0') : n;
      }
      i += run;
      continue;
    }
    out += ch;
    i++;
  }
  return out;
}
