import { describe, expect, it } from 'vitest';
import type { BlockKind, ListKind } from './source';
import { contentColumn, columnOf, convertBlock, convertListItem, joinBlocks, shiftListItem, splitBlock, toggleTaskSource } from './structure';

/** Each case once with LF and once with CRLF line ends. */
const bothEnds = <T extends unknown[]>(cases: T[]): [string, ...T][] =>
  cases.flatMap((c) => [['\n', ...c] as [string, ...T], ['\r\n', ...c] as [string, ...T]]);

const crlf = (text: string, nl: string): string => text.replace(/\n/g, nl);

describe('splitBlock', () => {
  const cases: [string, string, string, string, string, string][] = [
    // name, source with the block in « », tag, before, after, expected (second part in « »)
    ['paragraph', '«Hello world»\n', 'P', 'Hello', 'world', 'Hello\n\n«world»\n'],
    ['bullet', '«- one two»\n', 'LI', 'one', 'two', '- one\n«- two»\n'],
    ['numbered, later items keep numbers', '«1. one two»\n2. next\n', 'LI', 'one', 'two', '1. one\n«2. two»\n2. next\n'],
    ['checked task', '«- [x] one two»\n', 'LI', 'one', 'two', '- [x] one\n«- [ ] two»\n'],
    ['end of item', '«- one»\n', 'LI', 'one', '', '- one\n«- »\n'],
    ['start of checked item', '«- [x] one»\n', 'LI', '', 'one', '- [ ] \n«- [x] one»\n'],
    ['item 9 to 10', '«9. ab cd»\n', 'LI', 'ab', 'cd', '9. ab\n«10. cd»\n'],
    ['quoted item', '> «- one»\n', 'LI', 'one', '', '> - one\n> «- »\n'],
    ['atx heading', '«## Title here»\n', 'H2', 'Title', 'here', '## Title\n\n«here»\n'],
    ['setext heading', '«Title here\n===»\n', 'H1', 'Title', 'here', 'Title\n===\n\n«here»\n'],
    ['heading in a quote', '> «# A B»\n', 'H1', 'A', 'B', '> # A\n>\n> «B»\n'],
    ['paragraph in a quote', '> «a b»\n', 'P', 'a', 'b', '> a\n>\n> «b»\n'],
    ['hard breaks', '«- a\\\n  b c»\n', 'LI', 'a\0b', 'c', '- a\\\n  b\n«- c»\n'],
    ['hard break in a nested paragraph', '  «x y\\\n  z»\n', 'P', 'x', 'y\0z', '  x\n\n  «y\\\n  z»\n'],
  ];
  it.each(bothEnds(cases))('%s %s', (nl, _name, marked, tag, before, after, expected) => {
    const text = crlf(marked, nl);
    const start = text.indexOf('«');
    const end = text.indexOf('»') - 1;
    const source = text.replace(/[«»]/g, '');
    const want = crlf(expected, nl);
    const wantStart = want.indexOf('«');
    const wantEnd = want.indexOf('»') - 1;
    const r = splitBlock(source, start, end, tag, before, after, nl);
    const wantSrc = want.replace(/[«»]/g, '');
    expect(r.src).toBe(wantSrc);
    expect([r.start, r.end]).toEqual([wantStart, wantEnd]);
  });
});

describe('joinBlocks', () => {
  const cases: [string, string, string, string][] = [
    // name, source with the previous block in [ ] and the removed part ending at |, appended Markdown, expected
    ['paragraphs', '[First]\n\nSecond|\n', 'Second', 'FirstSecond\n'],
    ['onto an atx heading', '[# Head]\n\nText|\n', 'Text', '# HeadText\n'],
    ['list items', '[- a]\n- b|\n', 'b', '- ab\n'],
    ['setext heading keeps its underline', '[Title\n-----]\n\nmore|\n', ' more', 'Title more\n-----\n'],
    ['hard break onto an item', '[- item]\n\nx\\\ny|\n', 'x\0y', '- itemx\\\n  y\n'],
    ['hard break onto a heading', '[## H]\n\nx\\\ny|\n', 'x\0y', '## Hx y\n'],
    ['quoted paragraphs', '> [a]\n>\n> b|\n', 'b', '> ab\n'],
    ['hard break in a quote', '> [a]\n>\n> b\\\n> c|\n', 'b\0c', '> ab\\\n> c\n'],
    ['an empty phantom at the end', '[a]|\n', '', 'a\n'],
  ];
  it.each(bothEnds(cases))('%s %s', (nl, _name, marked, md, expected) => {
    const text = crlf(marked, nl);
    const start = text.indexOf('[');
    const prevEnd = text.indexOf(']') - 1;
    const removeEnd = text.indexOf('|') - 2;
    const source = text.replace('[', '').replace(']', '').replace('|', '');
    const want = crlf(expected, nl);
    const r = joinBlocks(source, start, prevEnd, removeEnd, md, nl);
    expect(r.src).toBe(want);
    expect(r.start).toBe(start);
    expect(want.slice(r.start, r.end)).not.toMatch(/\r?\n$/);
  });
});

describe('shiftListItem', () => {
  // source, the item's text (found in the source), direction (+: under the previous item, -: out of its parent), expected
  const cases: [string, string, string, 1 | -1, string][] = [
    ['bullet under bullet', '- a\n- b\n', '- b', 1, '- a\n  - b\n'],
    ['numbered under numbered', '1. a\n2. b\n', '2. b', 1, '1. a\n   2. b\n'],
    ['out of its parent', '- a\n  - b\n', '- b', -1, '- a\n- b\n'],
    ['continuation lines follow', '- a\n- b\\\n  c\n', '- b\\\n  c', 1, '- a\n  - b\\\n    c\n'],
    ['continuation lines follow out', '- a\n  - b\\\n    c\n', '- b\\\n    c', -1, '- a\n- b\\\n  c\n'],
    ['in a quote', '> - a\n> - b\\\n>   c\n', '- b\\\n>   c', 1, '> - a\n>   - b\\\n>     c\n'],
  ];
  it.each(bothEnds(cases))('%s %s', (nl, _name, raw, item, dir, expected) => {
    const source = crlf(raw, nl);
    const text = crlf(item, nl);
    const start = source.indexOf(text);
    const end = start + text.length;
    let shift: number;
    if (dir > 0) {
      const prev = source.lastIndexOf(crlf(item.slice(0, 1), nl) === '-' ? '-' : '1', start - 1);
      shift = contentColumn(source, prev)! - columnOf(source, start);
    } else {
      const parent = source.indexOf('-');
      shift = columnOf(source, parent) - columnOf(source, start);
    }
    const r = shiftListItem(source, start, end, text, shift);
    expect(r?.src).toBe(crlf(expected, nl));
    expect(r && r.src.slice(r.start, r.end).trimStart().startsWith(item.slice(0, 2))).toBe(true);
  });

  it('changes nothing without room to move', () => {
    expect(shiftListItem('- a\n', 0, 3, '- a', 0)).toBeNull();
    expect(shiftListItem('- a\n', 0, 3, '- a', -2)).toBeNull();
  });
});

describe('toggleTaskSource', () => {
  it.each([
    ['- [ ] a\n', 0, '- [x] a\n'],
    ['- [x] a\n', 0, '- [ ] a\n'],
    ['1) [X] a\r\n', 0, '1) [ ] a\r\n'],
    ['> * [ ] a\n', 2, '> * [x] a\n'],
    ['- a\n', 0, null],
    [`-${' '.repeat(30)}[ ] a\n`, 0, null],
  ])('%j at %i', (source, at, expected) => {
    expect(toggleTaskSource(source, at)).toBe(expected);
  });
});

describe('convertBlock', () => {
  const setext = Object.assign(document.createElement('h1'), {});
  setext.setAttribute('data-setext', '=');
  // name, source with the block in « », its Markdown (NUL for a hard break), kind, expected with the new block in « »
  // (null: nothing changes); a setext row's element carries the underline mark
  const cases: [string, string, string, BlockKind, string | null][] = [
    ['paragraph to heading 2', '«Hello»\n', 'Hello', 'h2', '«## Hello»\n'],
    ['heading to paragraph', '«## Hello»\n', 'Hello', 'p', '«Hello»\n'],
    ['setext heading 1 to 2 keeps the underline', '«Title\n=====»\n', 'Title', 'h2', '«Title\n-----»\n'],
    ['setext heading to level 3', '«Title\n=====»\n', 'Title', 'h3', '«### Title»\n'],
    ['setext heading to its own level', '«Title\n=====»\n', 'Title', 'h1', null],
    ['the same kind', '«## Hello»\n', 'Hello', 'h2', null],
    ['paragraph to quote', '«Hello»\n', 'Hello', 'quote', '«> Hello»\n'],
    ['paragraph to code', '«Hello»\n', 'Hello', 'code', '«```\nHello\n```»\n'],
    ['empty code block', 'a\n\n«x»\n', '', 'code', 'a\n\n«```\n```»\n'],
    ['a bullet joins the list above', '- a\n\n«Hello»\n', 'Hello', 'li', '- a\n«- Hello»\n'],
    ['a bullet joins the list below', '«Hello»\n\n* b\n', 'Hello', 'li', '«- Hello»\n* b\n'],
    ['a number does not join bullets', '- a\n\n«Hello»\n', 'Hello', 'ol', '- a\n\n«1. Hello»\n'],
    ['a number follows a one-line item', '4. x\n\n«Hello»\n', 'Hello', 'ol', '4. x\n«5. Hello»\n'],
    ['task', 'a\n\n«Hello»\n', 'Hello', 'task', 'a\n\n«- [ ] Hello»\n'],
    ['a heading gets a blank line before a list', '«Hello»\n- a\n', 'Hello', 'h1', '«# Hello»\n\n- a\n'],
    ['blank lines stay around a heading', 'x\n\n«Hello»\n\ny\n', 'Hello', 'h1', 'x\n\n«# Hello»\n\ny\n'],
    ['hard break in a paragraph', '«# a b»\n', 'a\0b', 'p', '«a\\\nb»\n'],
    ['hard break in a heading', '«a\\\nb»\n', 'a\0b', 'h2', '«## a b»\n'],
    ['hard break in a bullet', '«a\\\nb»\n', 'a\0b', 'li', '«- a\\\n  b»\n'],
    ['hard break in code', '«a\\\nb»\n', 'a\0b', 'code', '«```\na\nb\n```»\n'],
    ['in a quote nothing around changes', '> - a\n>\n> «b»\n', 'b', 'li', '> - a\n>\n> «- b»\n'],
    ['hard break in a quoted heading', '> x\n>\n> «a\\\n> b»\n', 'a\0b', 'h3', '> x\n>\n> «### a b»\n'],
    ['hard break in a quoted bullet', '> «a\\\n> b»\n', 'a\0b', 'li', '> «- a\\\n>   b»\n'],
  ];
  it.each(bothEnds(cases))('%s %s', (nl, name, marked, md, kind, expected) => {
    const text = crlf(marked, nl);
    const start = text.indexOf('«');
    const end = text.indexOf('»') - 1;
    const source = text.replace(/[«»]/g, '');
    const r = convertBlock(source, start, end, name.startsWith('setext') ? setext : null, md, kind, nl);
    if (expected === null) return expect(r).toBeNull();
    const want = crlf(expected, nl);
    expect(r?.src).toBe(want.replace(/[«»]/g, ''));
    expect([r?.start, r?.end]).toEqual([want.indexOf('«'), want.indexOf('»') - 1]);
  });

  it('continues with the numbers it is given', () => {
    // Three selected paragraphs, the last first, numbered 1, 2, 3: they become one tight list.
    let source = 'a\n\nb\n\nc\n';
    for (const [i, at] of [[2, 6], [1, 3], [0, 0]]) {
      source = convertBlock(source, at, at + 1, null, source[at], 'ol', '\n', `${i + 1}.`)!.src;
    }
    expect(source).toBe('1. a\n2. b\n3. c\n');
  });
});

describe('convertListItem', () => {
  // name, item source, kind, index, line prefix, checked, expected
  const cases: [string, string, ListKind, number, string, boolean, string][] = [
    ['bullet stays', '- a', 'li', 0, '', false, '- a'],
    ['star stays a bullet', '* a', 'li', 0, '', false, '* a'],
    ['bullet to number by index', '- b', 'ol', 1, '', false, '2. b'],
    ['number stays', '7) b', 'ol', 0, '', false, '7) b'],
    ['task box added', '- a', 'task', 0, '', false, '- [ ] a'],
    ['ticked box added', '1. a', 'task', 0, '', true, '1. [x] a'],
    ['box already there', '- [x] a', 'task', 0, '', false, '- [x] a'],
    ['marker without a blank', '-', 'task', 0, '', false, '- [ ] '],
    ['box removed', '- [x] b', 'li', 0, '', false, '- b'],
    ['box removed from a number', '1. [ ]  a', 'ol', 0, '', false, '1. a'],
    ['continuation lines move left', '1. a\n   more', 'li', 0, '', false, '- a\n  more'],
    ['continuation lines move right', '- a\n  more', 'ol', 9, '', false, '10. a\n    more'],
    ['nested continuation keeps its depth', '- a\n  - b', 'ol', 0, '', false, '1. a\n   - b'],
    ['blank line untouched', '1. a\n\n   b', 'li', 0, '', false, '- a\n\n  b'],
    ['quoted continuation', '- a\n>   more', 'ol', 0, '> ', false, '1. a\n>    more'],
    ['shrinking takes only spaces there are', '10. a\n  x', 'li', 0, '', false, '- a\nx'],
    ['no marker', 'text', 'ol', 0, '', false, 'text'],
  ];
  it.each(bothEnds(cases))('%s %s', (nl, _name, item, kind, index, prefix, checked, expected) => {
    expect(convertListItem(crlf(item, nl), kind, index, prefix, checked)).toBe(crlf(expected, nl));
  });
});
