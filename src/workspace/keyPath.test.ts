import { describe, expect, it } from 'vitest';
import { runKeyPath, type KeyStep } from './keyPath';

describe('key path', () => {
  it.each([
    { name: 'the first step that takes the key ends the path', takes: [false, true, true], asked: ['a', 'b'] },
    { name: 'a key no step takes is offered to every step in order', takes: [false, false, false], asked: ['a', 'b', 'c'] },
    { name: 'the first step decides before the others', takes: [true, true, false], asked: ['a'] },
  ])('$name', ({ takes, asked }) => {
    const seen: string[] = [];
    const steps: KeyStep[] = ['a', 'b', 'c'].map((name, i) => () => {
      seen.push(name);
      return takes[i];
    });
    runKeyPath(steps, new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(seen).toEqual(asked);
  });
});
