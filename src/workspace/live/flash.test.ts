// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lineDiff } from '../lineDiff';
import { flashExternalChange, flashRanges, FLASH_END_MS, FLASH_FADE_MS } from './flash';

afterEach(() => vi.useRealTimers());

describe('flash ranges', () => {
  it.each<[string, string, string, [number, number][]]>([
    ['pure deletions make none', 'a\n\nb\n\nc\n', 'a\n\nc\n', []],
    ['two separate inserted paragraphs make two', 'a\n\nb\n', 'a\n\nx\n\nb\n\ny\n', [[3, 6], [8, 11]]],
    ['a change at the end without a final line break reaches past the text', 'a\nb', 'a\nc', [[2, 4]]],
  ])('%s', (_, before, after, ranges) => {
    expect(flashRanges(before, after, lineDiff(before, after)).map((r) => r.range)).toEqual(ranges);
  });
});

describe('flashExternalChange', () => {
  const doc = () => {
    const el = document.createElement('article');
    el.innerHTML =
      '<p data-diffpos="0:3">one</p><ul data-diffpos="5:20"><li data-diffpos="5:12">two</li><li data-diffpos="13:20">three</li></ul>';
    document.body.append(el);
    return el;
  };
  const flashed = (el: Element) => [...el.querySelectorAll('.ext-flash')].map((e) => e.textContent);

  it('marks the innermost changed blocks, fades after 5 s and ends after 8.2 s', () => {
    vi.useFakeTimers();
    const el = doc();
    flashExternalChange(el, { ranges: [{ range: [14, 16], oldVisible: null, newVisible: 'th' }] });
    expect(flashed(el)).toEqual(['three']);
    vi.advanceTimersByTime(FLASH_FADE_MS);
    expect(el.querySelectorAll('.ext-fade')).toHaveLength(1);
    vi.advanceTimersByTime(FLASH_END_MS - FLASH_FADE_MS);
    expect(flashed(el)).toEqual([]);
    expect(el.querySelector('[style*="--dl"]')).toBeNull();
  });

  it('ends at a press on a flashed block, not elsewhere, and its undo ends it at once', () => {
    const el = doc();
    const undo = flashExternalChange(el, { ranges: [{ range: [0, 6], oldVisible: 'x', newVisible: 'one' }] });
    expect(flashed(el)).toEqual(['one', 'two']);
    el.querySelector('li:last-child')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(flashed(el)).toHaveLength(2);
    el.querySelector('p')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(flashed(el)).toEqual([]);
    flashExternalChange(el, { ranges: [{ range: [0, 1], oldVisible: null, newVisible: 'o' }] })();
    expect(flashed(el)).toEqual([]);
    undo();
  });
});
