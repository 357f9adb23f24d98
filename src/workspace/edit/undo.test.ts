import { describe, expect, it } from 'vitest';
import { UNDO_DEPTH } from '../../common/constants';
import { DocBudget, textBytes } from '../history/budget';
import { VersionStore } from '../history/versions';
import { UndoStore } from './undo';

describe('UndoStore', () => {
  it('keeps at most UNDO_DEPTH steps: the oldest goes and a new step empties redo', () => {
    const store = new UndoStore(new DocBudget());
    for (let i = 0; i <= UNDO_DEPTH; i++) store.push('/a.md', `text ${i}`);
    expect(store.size('/a.md')).toBe(UNDO_DEPTH);
    expect(store.export('/a.md').undo[0]).toBe('text 1');
    store.put('/a.md', 'redo me', true);
    store.push('/a.md', 'again');
    expect(store.size('/a.md', true)).toBe(0);
  });

  it('swaps texts without trimming, and peeks below the top', () => {
    const store = new UndoStore(new DocBudget());
    store.push('/a.md', 'A');
    store.push('/a.md', 'B');
    expect(store.peek('/a.md', false, 1)).toBe('A');
    expect(store.pop('/a.md')).toBe('B');
    store.put('/a.md', 'C', true);
    expect(store.export('/a.md')).toEqual({ undo: ['A'], redo: ['C'] });
  });

  it('moves, adopts and forgets stacks by path', () => {
    const store = new UndoStore(new DocBudget());
    store.push('/a.md', 'A');
    store.move('/a.md', '/b.md');
    expect(store.size('/a.md')).toBe(0);
    expect(store.export('/b.md').undo).toEqual(['A']);
    store.adopt('/c.md', { undo: ['x', 'y'], redo: ['z'] });
    expect(store.export('/c.md')).toEqual({ undo: ['x', 'y'], redo: ['z'] });
    store.clear('/c.md');
    expect(store.size('/c.md')).toBe(0);
  });

  it('shares the byte budget with the versions: the oldest texts go, the newest undo step stays', () => {
    const big = 'x'.repeat(1000);
    const budget = new DocBudget(textBytes(big) * 3);
    const versions = new VersionStore(budget, () => 0);
    const store = new UndoStore(budget);
    versions.recordVersion('/a.md', `${big}v`, 'open');
    store.push('/a.md', `${big}1`);
    store.push('/a.md', `${big}2`);
    store.push('/a.md', `${big}3`);
    expect(versions.versions('/a.md')).toEqual([]);
    expect(store.export('/a.md').undo).toEqual([`${big}2`, `${big}3`]);
    const huge = 'y'.repeat(5000);
    store.push('/a.md', huge);
    expect(store.export('/a.md').undo).toEqual([huge]);
  });
});
