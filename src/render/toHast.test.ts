// mdast-util-to-hast is patched at install (patches/): a table row knows it is the head by being the first row, and
// a list's looseness is found once per conversion; both were read again for every row or item, which made long tables
// and long tight lists quadratic. These checks hold the patched conversion to what the Markdown means.
import type { Nodes } from 'hast';
import type { Root } from 'mdast';
import { toHast } from 'mdast-util-to-hast';
import { describe, expect, test } from 'vitest';
import { parseText } from './parse';

/** How many elements of each name the converted tree holds. */
function tags(tree: Root): Record<string, number> {
  const counts: Record<string, number> = {};
  const walk = (node: Nodes) => {
    if (node.type === 'element') counts[node.tagName] = (counts[node.tagName] ?? 0) + 1;
    if ('children' in node) for (const child of node.children) walk(child);
  };
  walk(toHast(tree));
  return counts;
}

describe('conversion of tables and lists', () => {
  test.each([
    ['the head row only', '| a | b |\n| - | - |\n', 2, 0],
    ['a body row equal to the head', '| a | b |\n| - | - |\n| a | b |\n| a | b |\n', 2, 4],
    ['a long table', '| a | b |\n| - | - |\n' + '| x | y |\n'.repeat(3000), 2, 6000],
  ])('head cells and body cells: %s', (_name, source, heads, cells) => {
    const counts = tags(parseText(source));
    expect(counts.th ?? 0).toBe(heads);
    expect(counts.td ?? 0).toBe(cells);
  });

  test.each([
    ['a tight list', '- a\n- b\n- c\n', 0],
    ['a list loose by its last item only', '- a\n- b\n- c\n\n  more\n', 4],
    ['a tight list, then a loose one', '- a\n- b\n\n* c\n\n* d\n', 2],
  ])('items of %s', (_name, source, paragraphs) => {
    expect(tags(parseText(source)).p ?? 0).toBe(paragraphs);
  });

  test('a list changed between two conversions is read anew', () => {
    const tree = parseText('- a\n- b\n');
    expect(tags(tree).p).toBeUndefined();
    (tree.children[0] as { spread?: boolean }).spread = true;
    expect(tags(tree).p).toBe(2);
  });
});
