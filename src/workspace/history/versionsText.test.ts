import { describe, expect, it } from 'vitest';
import { emptyCollapsed } from '../../render';
import { remapCollapsed, visibleText } from './versionsText';

const all = (source: string) => visibleText(source, 0, source.length);

describe('visibleText', () => {
  it.each<[string, string, string]>([
    ['a paragraph is its text', 'Hello *big* world', 'Hello big world'],
    ['inline code keeps its backquotes', 'a `b` c', 'a `b` c'],
    ['escapes stay as written', 'a \\* b', 'a \\* b'],
    ['a fenced block without its fences', '```js\nconst a = 1;\nlet b;\n```', 'const a = 1;\nlet b;'],
    ['a tilde fence', '~~~\nx\n~~~', 'x'],
    ['an unclosed fence keeps its last line', '```\nx\ny', 'x\ny'],
    ['an empty fenced block contributes its closing line', '```\n```', '```'],
    ['an indented code block is all text', '    code\n    more', '    code\n    more'],
    ['front matter without its fence lines', '---\ntitle: x\n---\n\nBody', 'title: xBody'],
    ['a thematic break is nothing', '---', ''],
    ['an image is nothing', '![alt](a.png)', ''],
    ['raw HTML is nothing', '<div>\nhi\n</div>', ''],
    ['a top-level link definition is text', '[a]: https://x.org', '[a]: https://x.org'],
    ['a heading is its text', '## Title', 'Title'],
    ['CRLF fences', '```\r\nx\r\n```', 'x'],
  ])('%s', (_name, source, expected) => {
    expect(all(source)).toBe(expected);
  });

  it('clips to the range', () => {
    const source = 'first para\n\nsecond para';
    expect(visibleText(source, 0, 5)).toBe('first');
    expect(visibleText(source, 12, source.length)).toBe('second para');
    expect(visibleText(source, 3, 16)).toBe('st paraseco');
  });

  it('answers again from the same text after another text was asked', () => {
    expect(all('one')).toBe('one');
    expect(all('two')).toBe('two');
    expect(all('one')).toBe('one');
  });
});

describe('remapCollapsed', () => {
  const doc = (...headings: string[]) => headings.map((h) => `${h}\n\ntext`).join('\n\n');
  it.each<[string, string[], string, string, string[]]>([
    ['a heading inserted above shifts the id', ['1'], doc('# A', '## B'), doc('# New', '# A', '## B'), ['2']],
    ['an edited heading loses its state', ['1'], doc('# A', '## B'), doc('# A', '## B changed'), []],
    ['a changed level loses its state', ['0'], doc('# A'), doc('## A'), []],
    ['same place is preferred', ['1'], doc('# A', '# A'), doc('# A', '# A'), ['1']],
    ['duplicates match in order', ['0', '1'], doc('# A', '# A'), doc('# X', '# A', '# A'), ['1', '2']],
    ['inline code counts in the text', ['0'], doc('# The `x` key'), doc('# Intro', '# The `x` key'), ['1']],
    ['headings in quotes do not count', ['0'], doc('# A'), '> # Q\n\n' + doc('# A'), ['0']],
    ['an id beyond the headings is dropped', ['5'], doc('# A'), doc('# A'), []],
  ])('%s', (_name, ids, before, after, expected) => {
    expect([...remapCollapsed(new Set(ids), before, after)]).toEqual(expected);
  });

  it.each<[string, ReadonlySet<string>, string | null, string | null]>([
    ['an empty set', new Set(), '# A', '# A'],
    ['an absent old text', new Set(['0']), null, '# A'],
    ['an absent new text', new Set(['0']), '# A', null],
    ['nothing left', new Set(['0']), '# A', '# B'],
  ])('%s gives the shared empty set', (_name, ids, before, after) => {
    expect(remapCollapsed(ids, before, after)).toBe(emptyCollapsed);
  });
});
