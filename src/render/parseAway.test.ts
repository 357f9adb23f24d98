import { describe, expect, test, vi } from 'vitest';
import { parseText } from './parse';

// The worker threads stand in here: a recording parser that answers as the threads would.
const sent: string[] = [];
vi.mock('./parsePool', () => ({
  parseAway: () => ({ parse: async (text: string) => (sent.push(text), structuredClone(parseText(text))), ahead: 2 }),
}));

const { LONG_LINE_CHARS } = await import('./pipeline');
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
