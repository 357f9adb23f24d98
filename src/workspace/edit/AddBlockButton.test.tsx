import { describe, expect, it } from 'vitest';
import { nearestGap, type Gap } from './AddBlockButton';

describe('nearestGap', () => {
  const gaps: Gap[] = [
    { y: 100, key: '0:5' },
    { y: 140, key: '7:12' },
    { y: 160, key: null },
  ];
  it.each<[number, string | null | undefined]>([
    [100, '0:5'],
    [113, '0:5'],
    [150, '7:12'], // equally near: the first wins
    [86, '0:5'],
    [85, undefined], // too far above the first gap
    [151, null],
    [174, null],
    [175, undefined],
  ])('at %i', (y, key) => {
    expect(nearestGap(gaps, y)?.key).toBe(key);
  });
  it('answers null without gaps', () => expect(nearestGap([], 0)).toBeNull());
});
