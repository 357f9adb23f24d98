import { describe, expect, it } from 'vitest';
import { remapCollapsed } from './remap';

const DOC = '# A\n\ntext\n\n## B `code`\n\nmore\n\n# A\n\nend\n';

describe('folded sections across a change', () => {
  it.each<[string, string[], string | null, string | null, string[] | null]>([
    ['follow their headings when one is inserted before them, a duplicate taking the first free match', ['1', '2'], DOC, '# New\n\n' + DOC, ['2', '1']],
    ['drop a heading whose text changed', ['1'], DOC, DOC.replace('## B', '## C'), null],
    ['drop a heading whose level changed', ['1'], DOC, DOC.replace('## B', '### B'), null],
    ['match duplicates in order', ['0', '2'], DOC, DOC.replace('# A\n\ntext\n\n', ''), ['1']],
    ['keep nothing without a text', ['0'], DOC, null, null],
    ['keep nothing from an empty set', [], DOC, DOC, null],
  ])('%s', (_, ids, before, after, expected) => {
    const result = remapCollapsed(new Set(ids), before, after);
    expect(result ? [...result] : null).toEqual(expected);
  });
});
