import { describe, expect, it } from 'vitest';
import type { View } from '../model';
import type { EditResult } from './editSession';
import { toggleTask } from './tasks';

const views = (source: string) => () => [{ id: 1, tabs: [{ path: '/d.md', source }] } as unknown as View];

describe('toggleTask', () => {
  it.each<[string, string, number, EditResult, string[]]>([
    ['ticks from the tab source', '- [ ] a\n', 0, { changed: false }, ['- [x] a\n']],
    ['unticks', 'x\n\n- [X] a\n', 3, { changed: false }, ['x\n\n- [ ] a\n']],
    [
      'follows a commit above the item',
      'x\n\n- [ ] a\n',
      3,
      { changed: true, path: '/d.md', start: 0, end: 1, delta: 2, source: 'xyz\n\n- [ ] a\n' },
      ['xyz\n\n- [x] a\n'],
    ],
    [
      'ignores a commit below the item',
      '- [ ] a\n\nx\n',
      0,
      { changed: true, path: '/d.md', start: 9, end: 10, delta: 1, source: '- [ ] a\n\nxy\n' },
      ['- [x] a\n\nxy\n'],
    ],
    ['a refused commit stops', '- [ ] a\n', 0, { changed: false, rejected: true }, []],
    ['no box', '- a\n', 0, { changed: false }, []],
  ])('%s', (_name, source, start, commit, written) => {
    const writes: string[] = [];
    toggleTask({ commitEdit: () => commit, setSource: (_p, s) => void writes.push(s), getViews: views(source) }, '/d.md', start);
    expect(writes).toEqual(written);
  });
});
