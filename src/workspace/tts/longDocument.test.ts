import { describe, expect, it } from 'vitest';
import { follows } from './longDocument';

describe('follows', () => {
  // A: a paragraph, B: a list item holding a nested item C, D: a paragraph of a group that was let go (detached).
  const root = document.createElement('div');
  root.innerHTML = '<p data-pos="0:5">A</p><ul><li data-pos="7:30"><p>B</p><ul><li>C</li></ul></li></ul><div data-run-gap="" data-run-range="40:90"></div>';
  document.body.append(root);
  const [a, b] = [root.querySelector('p')!, root.querySelector('li')!];
  const c = root.querySelector('li li')!;
  const gap = root.querySelector('[data-run-gap]')!;
  const gone = document.createElement('div');
  gone.innerHTML = '<p data-pos="20:25">D</p>';
  const d = gone.firstElementChild!;

  it.each([
    ['a later block', b, a, true],
    ['an earlier block', a, b, false],
    ['a block nested in it', c, b, true],
    ['the spacer after it', gap, b, true],
    ['a let-go block by its source position, after', d, a, true],
    ['a let-go block by its source position, before the spacer', gap, d, true],
    ['a block before a let-go one', a, d, false],
  ])('%s', (_name, x, y, expected) => {
    expect(follows(x, y)).toBe(expected);
  });
});
