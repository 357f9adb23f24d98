import { afterEach, describe, expect, test } from 'vitest';
import { setLanguage, type LanguageCode } from '../../common/i18n';
import { formatCell, formatDate, localeSeparators, parseNumber } from './formats';

afterEach(() => setLanguage('en'));

/** A read number as one signed decimal text ("-1234.5"), or null. */
function read(text: string, lang: LanguageCode = 'en', hint = false): string | null {
  setLanguage(lang);
  const n = parseNumber(text, hint);
  if (!n) return null;
  return `${n.neg ? '-' : ''}${n.int}${n.frac ? `.${n.frac}` : ''}`;
}

const allLanguages: LanguageCode[] = ['ja', 'en', 'fr', 'es', 'th'];
const pointLanguages: LanguageCode[] = ['ja', 'en', 'th'];
const commaLanguages: LanguageCode[] = ['fr', 'es'];

describe('localeSeparators', () => {
  test.each([
    ['ja', '.'],
    ['en', '.'],
    ['th', '.'],
    ['fr', ','],
    ['es', ','],
  ] as const)('%s uses %j as its decimal symbol', (lang, decimal) => {
    setLanguage(lang);
    expect(localeSeparators().decimal).toBe(decimal);
    expect(localeSeparators().group).not.toBe(decimal);
  });
});

describe('parseNumber', () => {
  test.each(pointLanguages)('a lone separator before three digits in %s: the comma groups, the point is decimal', (lang) => {
    expect(read('1,234', lang)).toBe('1234');
    expect(read('1.234', lang)).toBe('1.234');
  });

  test.each(commaLanguages)('a lone separator before three digits in %s: the point groups, the comma is decimal', (lang) => {
    expect(read('1,234', lang)).toBe('1.234');
    expect(read('1.234', lang)).toBe('1234');
  });

  test.each(allLanguages)('a point in the column format makes a lone point decimal in %s', (lang) => {
    expect(read('1.120', lang, true)).toBe('1.120');
    expect(formatCell('0.00', '1.120')).toBe(lang === 'fr' || lang === 'es' ? '1,12' : '1.12');
  });

  test.each([
    ['0,123', '0.123'],
    ['1,2345', '1.2345'],
    ['1.234.567', '1234567'],
    ['1.234,5', '1234.5'],
    ['1,234.5', '1234.5'],
    ['1 234,5', '1234.5'],
    ['1\u00A0234,5', '1234.5'],
    ['1\u202F234\u202F567', '1234567'],
    ['12.5%', '0.125'],
    ['5 %', '0.05'],
    ['-$5', '-5'],
    ['+7', '7'],
    ['¥1,200', '1200'],
    ['€ 3.50 €', '3.50'],
    ['  42  ', '42'],
    ['007', '007'],
    ['1,234.5.6', null],
    ['12.', null],
    ['1e3', null],
    ['$-5', null],
    ['1,23,456', null],
    ['1234,567.5', null],
    ['1.2,3 4', null],
    ['', null],
    ['abc', null],
    ['٣', null],
    ['5 % %', null],
  ])('%j reads %j', (text, expected) => {
    expect(read(text)).toBe(expected);
  });
});

describe('formatCell with numbers', () => {
  test.each([
    ['0.00', '3.5', '3.50'],
    ['#,##0', '1200000', '1,200,000'],
    ['0.0%', '0.125', '12.5%'],
    ['0"pt"', '85', '85pt'],
    ['#,##0;(#,##0)', '-500', '(500)'],
    ['#.00', '0.5', '.50'],
    ['000', '7', '007'],
    ['#', '0', ''],
    ['0.00', '-0.001', '-0.00'],
    ['0', '-2.5', '-3'],
    ['0.0', '9.96', '10.0'],
    ['0', '99.5', '100'],
    ['0;', '-5', null],
    ['0;', '5', '5'],
    ['#.##', '1.50', '1.5'],
    ['"$"#,##0.00', '1234.5', '$1,234.50'],
    ['0.00 "kg"', '2', '2.00 kg'],
    ['0 0', '12', '12 0'],
    ['"#,##0"', '12', null],
    ['text only', '12', null],
    ['0.00', 'n/a', null],
    ['0%%', '0.0123', '123%%'],
    ['0.000000000000000000001', '1.0000000000000000000005', '1.000000000000000000001'],
  ])('%j on %j gives %j', (format, text, expected) => {
    expect(formatCell(format, text)).toBe(expected);
  });

  test('a unit with m or d, unquoted, makes a date format, so numbers stay as written', () => {
    expect(formatCell('0.0 m', '12.5')).toBeNull();
    expect(formatCell('0.0 "m"', '12.5')).toBe('12.5 m');
  });

  test.each([
    ['en', '1,234,567.50'],
    ['ja', '1,234,567.50'],
    ['th', '1,234,567.50'],
    ['es', '1.234.567,50'],
    ['fr', `1${localeGroup('fr')}234${localeGroup('fr')}567,50`],
  ] as const)('"#,##0.00" in %s gives %j', (lang, expected) => {
    setLanguage(lang);
    expect(formatCell('#,##0.00', '1234567.5')).toBe(expected);
  });
});

function localeGroup(lang: LanguageCode): string {
  setLanguage(lang);
  const group = localeSeparators().group;
  setLanguage('en');
  return group;
}

describe('formatCell with dates', () => {
  test.each([
    ['yyyy/mm/dd', '2026-9-1', '2026/09/01'],
    ['"FY"yyyy', '2026-9-1', 'FY2026'],
    ['m/d', '2026/09/01', '9/1'],
    ['YY-M-D', '2026-09-01', '26-9-1'],
    ['dd.mm.yyyy', '2026-02-31', '31.02.2026'],
    ['yyyy-mm-dd', '2026-13-01', null],
    ['yyyy-mm-dd', '2026-00-10', null],
    ['yyyy-mm-dd', '2026-01-32', null],
    ['yyyy-mm-dd', '2026-01-01 noon', null],
    ['yyyy-mm-dd', '26-01-01', null],
    ['yyyy-mm-dd;0', '2026-1-2', '2026-01-02'],
  ])('%j on %j gives %j', (format, text, expected) => {
    expect(formatCell(format, text)).toBe(expected);
  });

  test('formatDate shows other characters as written', () => {
    expect(formatDate('[d] <b>', '2026-1-5')).toBe('[5] <b>');
  });
});
