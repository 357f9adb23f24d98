import mermaid from 'mermaid';
import { describe, expect, test } from 'vitest';
import { fontFamilyList, withSafeFonts } from './fonts';

describe('fontFamilyList', () => {
  test.each([
    ['a plain list stays', '"trebuchet ms", verdana, arial, sans-serif', '"trebuchet ms", verdana, arial, sans-serif'],
    ['names of several words and other scripts', 'Noto Sans JP, メイリオ, serif', 'Noto Sans JP, メイリオ, serif'],
    ['single quotes become double quotes', "'Open Sans', serif", '"Open Sans", serif'],
    ['a declaration after the list goes', 'x; color: red', 'x'],
    ['a rule after a family goes', 'Inter, serif} svg{display:none', 'Inter, serif'],
    ['a quote with a semicolon inside is no family', 'a, "b;c", d', 'a'],
    ['a trailing comma goes', 'a, ', 'a'],
    ['nothing usable', ';color:red', ''],
    ['an unclosed quote', '"Inter', ''],
  ])('%s', (_name, value, expected) => {
    expect(fontFamilyList(value)).toBe(expected);
  });
});

// Mermaid's own parse tells which configuration a diagram ends with.
mermaid.initialize({ startOnLoad: false, securityLevel: 'strict' });
const parse = (code: string) => mermaid.parse(code, { suppressErrors: true });
const configOf = async (code: string) => {
  const parsed = await parse(code);
  if (!parsed) throw new Error(`does not parse: ${code}`);
  return parsed.config as Record<string, Record<string, unknown>>;
};

describe('withSafeFonts', () => {
  test.each([
    ['an init directive', '%%{init: {"fontFamily": "x; color: red"}}%%\nflowchart LR\nA-->B', { fontFamily: 'x' }],
    [
      'a theme variable',
      '%%{init: {"themeVariables": {"fontFamily": "y, serif; fill #f00"}}}%%\nflowchart LR\nA-->B',
      { themeVariables: { fontFamily: 'y, serif' } },
    ],
    ['the front matter', '---\nconfig:\n  fontFamily: "z; stroke: red"\n---\nflowchart LR\nA-->B', { fontFamily: 'z' }],
    ['a key spelled with an escape', '%%{init: {"font\\u0046amily": "w; x: y"}}%%\nflowchart LR\nA-->B', { fontFamily: 'w' }],
    ['a diagram section', '%%{init: {"sequence": {"messageFontFamily": "m; x: y"}}}%%\nsequenceDiagram\nA->>B: hi', { sequence: { messageFontFamily: 'm' } }],
    ['nothing kept: the fallback', '%%{init: {"fontFamily": ";color: red"}}%%\nflowchart LR\nA-->B', { fontFamily: '"Doc Font", serif' }],
  ])('%s is kept to its font list', async (_name, code, expected) => {
    const drawn = await withSafeFonts(code, parse, "'Doc Font', serif");
    expect(drawn).not.toBe(code);
    expect(await configOf(drawn!)).toMatchObject(expected);
  });

  test.each([
    ['no settings', 'flowchart LR\nA-->B'],
    ['a clean font and other settings', '%%{init: {"fontFamily": "\\"Open Sans\\", serif", "theme": "dark"}}%%\nflowchart LR\nA-->B'],
    ['a diagram that does not parse', '%%{init: {"fontFamily": "x; y: z"}}%%\nnot a diagram'],
  ])('%s is drawn as written', async (_name, code) => {
    expect(await withSafeFonts(code, parse, 'serif')).toBe(code);
  });

  test('a bad front-matter font with an unreadable directive is refused', async () => {
    const code = '---\nconfig:\n  fontFamily: "z; stroke: red"\n---\nflowchart LR\n%%{init: {fontFamily: nope}}%%\nA-->B';
    expect(await withSafeFonts(code, parse, 'serif')).toBeNull();
  });
});
