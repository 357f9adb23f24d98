/** Seeded random Markdown texts built from block openers, for checks that hold for every text. */

// Lines that open, close or bend blocks: fences, HTML blocks of every kind, list items, quotes, setext lines,
// definitions, and spaces the parser does not count as blank.
const vocabulary = [
  '', '', '', '', 'para', 'lazy', '# H', 'Title', '===', '---', '***', '    code', '  more', '      deep',
  '```', '```', '```js', '~~~', '````', '  ```', '```js\u2028x', '``` a`b', '```\u00A0', '~~~\f', '```\u3000',
  '<script>', '</script>', '<pre>', '</pre>', '<style>', '<textarea>', '<!--', '-->', '<!-- c -->', '<?php', '?>',
  '<!DOCTYPE html>', '<![CDATA[', ']]>', '<div>', '</div>', '<table>', '<video>', '<b>x</b>', '<p align="center">', '</p>',
  '<img src="a.png">', '<br>',
  '- a', '* b', '+ c', '1. d', '2) e', '-', '- ```', '- <!-- n', '- <pre>', '  - f', '   3. g', '\t- h', '- [ ] t',
  '> q', '>', '> - r', '> ```', '\u00A0', '\u3000', '\f', '\uFEFFx', '| a | b |', '|---|---|',
];
// Rare: a definition makes the whole text parse at once.
const definitions = ['[a]: /u', '[a\\]b]: /u', '[^1]: note', 'see [a] and [^1]'];
const endings = ['\n', '\n', '\n', '\n', '\r\n', '\r'];

/**
 * Texts of random lines and line endings, the same for the same seed.
 * @param count how many texts
 * @param seed the start of the sequence
 * @param lines the lines to draw from instead of the block openers (then with no rare definitions)
 */
export function randomTexts(count: number, seed: number, lines?: readonly string[]): string[] {
  let state = seed;
  const random = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
  return Array.from({ length: count }, () => {
    const drawn = Array.from({ length: 2 + Math.floor(random() * 40) }, () =>
      lines ? pick(lines) : random() < 0.01 ? pick(definitions) : pick(vocabulary),
    );
    const text = drawn.map((line) => line + pick(endings)).join('');
    return random() < 0.05 ? '\uFEFF' + text : text;
  });
}
