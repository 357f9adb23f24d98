// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lineDiff } from '../history/lineDiff';
import { flashExternalChange, flashRanges, FLASH_END_MS, FLASH_FADE_MS } from './flash';

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('flash ranges', () => {
  it.each<[string, string, string, [number, number][]]>([
    ['pure deletions make none', 'a\n\nb\n\nc\n', 'a\n\nc\n', []],
    ['two separate inserted paragraphs make two', 'a\n\nb\n', 'a\n\nx\n\nb\n\ny\n', [[3, 6], [8, 11]]],
    ['a change at the end without a final line break reaches past the text', 'a\nb', 'a\nc', [[2, 4]]],
  ])('%s', (_, before, after, ranges) => {
    expect(flashRanges(before, after, lineDiff(before, after)).map((r) => r.range)).toEqual(ranges);
  });

  it.each<[string, string, string, string | null, string]>([
    ['a rewritten word: the paragraph texts', 'Say *hello* there.\n', 'Say *howdy* there.\n', 'Say hello there.', 'Say howdy there.'],
    ['an inserted line replaced nothing', 'a\n', 'a\nb\n', null, 'b'],
    ['a code line without its fences', '```\nold\n```\n', '```\nnew\n```\n', 'old', 'new'],
    ['a heading without its markers', '# Old\n', '## New\n', 'Old', 'New'],
  ])('visible texts: %s', (_, before, after, oldVisible, newVisible) => {
    const [range] = flashRanges(before, after, lineDiff(before, after));
    expect([range.oldVisible, range.newVisible]).toEqual([oldVisible, newVisible]);
  });
});

describe('flashExternalChange', () => {
  const source = 'one\n\n- two\n- three\n';
  const doc = () => {
    const el = document.createElement('article');
    el.className = 'doc';
    el.innerHTML =
      '<p data-diffpos="0:3">one</p><ul data-diffpos="5:19"><li data-diffpos="5:10">two</li><li data-diffpos="11:18">three</li></ul>';
    document.body.append(el);
    return el;
  };
  const flashed = (el: Element) => [...el.querySelectorAll('.ext-flash')].map((e) => e.textContent);
  const emphasised = (el: Element) => [...el.querySelectorAll('.ext-emph')].map((e) => e.textContent);

  it('marks the changed blocks and characters, fades both after 5 s and ends after 8.2 s leaving the render as it was', () => {
    vi.useFakeTimers();
    const el = doc();
    const rendered = el.innerHTML;
    flashExternalChange(el, { source, ranges: [{ range: [11, 19], oldVisible: 'tree', newVisible: 'three' }] });
    expect(flashed(el)).toEqual(['three']);
    expect(emphasised(el)).toEqual(['h']);
    vi.advanceTimersByTime(FLASH_FADE_MS - 1);
    expect(el.querySelectorAll('.ext-fade')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect([...el.querySelectorAll('.ext-fade')].map((e) => e.className)).toEqual(['ext-flash ext-fade', 'ext-emph ext-fade']);
    vi.advanceTimersByTime(FLASH_END_MS - FLASH_FADE_MS);
    expect(el.innerHTML).toBe(rendered);
  });

  it('ends at a press on a flashed block, not elsewhere, and its undo ends it at once', () => {
    const el = doc();
    const rendered = el.innerHTML;
    const undo = flashExternalChange(el, { source, ranges: [{ range: [0, 11], oldVisible: 'x', newVisible: 'one' }] });
    expect(flashed(el)).toEqual(['one', 'two']);
    el.querySelector('li:last-child')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(flashed(el)).toHaveLength(2);
    el.querySelector('p')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(el.innerHTML).toBe(rendered);
    flashExternalChange(el, { source, ranges: [{ range: [11, 19], oldVisible: 'tree', newVisible: 'three' }] })();
    expect(el.innerHTML).toBe(rendered);
    undo();
  });
});
