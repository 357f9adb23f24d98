import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test, vi } from 'vitest';
import { parseText } from './parse';

// The worker threads stand in here: a recording parser that answers as the threads would.
const sent: string[] = [];
vi.mock('./parsePool', () => ({
  parseAway: () => ({ parse: async (text: string) => (sent.push(text), JSON.stringify(parseText(text))), ahead: 2 }),
}));

const { clearPieceCaches, LONG_LINE_CHARS } = await import('./pipeline');
const { testEngine } = await import('./testing/engine');

describe('which texts are parsed off the page thread', () => {
  const row = (n: number, cell: string) => `|${` ${cell} |`.repeat(n)}\n`;
  test.each([
    ['a short text', '# Title\n\nSome text.\n', false],
    ['a table row as long as the limit', `${row(LONG_LINE_CHARS / 4, 'a')}${row(LONG_LINE_CHARS / 4, '-')}`, true],
    ['a line just under it', `${'x'.repeat(LONG_LINE_CHARS - 1)}\n`, false],
    ['a line of the limit ended by a lone CR', `a\r${'x'.repeat(LONG_LINE_CHARS)}\rb\r`, true],
  ])('%s', async (_name, source, away) => {
    sent.length = 0;
    const { content } = await testEngine.renderMarkdownAsync(source);
    expect(content).toBeTruthy();
    expect(sent.length > 0).toBe(away);
  });
});

test('pieces parsed away and remembered render again, and after an edit, as a fresh render does', async () => {
  // The long line sends the text away; its pieces come back as JSON, go through the stages, and are used again.
  const parts = Array.from({ length: 150 }, (_, i) => `## Part ${i}\n\nText of part ${i} with [a link][l].\n\n- one ${i}\n\n- two ${i}\n\n`);
  const source = `${'x'.repeat(LONG_LINE_CHARS)}\n\n${parts.join('')}[l]: /u\n`;
  const edited = source.replace('of part 70 ', 'of the edited part 70 ');
  const markup = async (text: string) => renderToStaticMarkup(await testEngine.renderMarkdownAsync(text).then((r) => r.content));
  const fresh = async (text: string) => {
    clearPieceCaches();
    return markup(text);
  };
  const [before, after] = [await fresh(source), await fresh(edited)];
  clearPieceCaches();
  sent.length = 0;
  expect(await markup(source)).toBe(before);
  const parsedAway = sent.length;
  expect(parsedAway).toBeGreaterThan(2);
  expect(await markup(source)).toBe(before);
  expect(await markup(edited)).toBe(after);
  expect(await markup(source)).toBe(before);
  expect(sent.length).toBeLessThan(parsedAway + 3);
});
