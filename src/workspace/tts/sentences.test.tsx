import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CollapsedContext } from '../../render';
import { renderDom } from '../../render/testing/dom';
import { sentencesOf, splitSentences } from './sentences';

const pieces = (text: string, lang: string) => splitSentences(text, lang).map(([a, b]) => text.slice(a, b));

describe('splitSentences', () => {
  // Each case cuts the same way with the webview's segmenter and with the pattern used without one.
  const cases: [string, string, string, string[]][] = [
    ['English stops of three kinds', 'en', 'One. Two! Three?', ['One. ', 'Two! ', 'Three?']],
    ['Japanese full-width stops', 'ja', '今日は晴れ。明日は雨！', ['今日は晴れ。', '明日は雨！']],
    ['Thai without stops is one sentence', 'th', 'สวัสดีครับ วันนี้อากาศดี', ['สวัสดีครับ วันนี้อากาศดี']],
    ['a closing quote stays with its sentence', 'en', 'He said "Stop." Then left.', ['He said "Stop." ', 'Then left.']],
    ['Japanese closing brackets', 'ja', '「はい。」と言った。次。', ['「はい。」', 'と言った。', '次。']],
    ['no final stop', 'en', 'First. And the rest', ['First. ', 'And the rest']],
    ['an unknown language cuts as the default locale', 'not a tag!', 'A. B.', ['A. ', 'B.']],
  ];
  const Segmenter = (Intl as { Segmenter?: unknown }).Segmenter;
  for (const mode of ['segmenter', 'pattern'] as const) {
    describe(`with the ${mode}`, () => {
      beforeAll(() => {
        if (mode === 'pattern') (Intl as { Segmenter?: unknown }).Segmenter = undefined;
      });
      afterAll(() => {
        (Intl as { Segmenter?: unknown }).Segmenter = Segmenter;
      });
      it.each(cases)('%s', (_name, lang, text, expected) => {
        expect(pieces(text, lang)).toEqual(expected);
      });
    });
  }

  it('without the segmenter, text with nothing but stops is one segment', () => {
    (Intl as { Segmenter?: unknown }).Segmenter = undefined;
    try {
      expect(splitSentences('', 'en')).toEqual([[0, 0]]);
      expect(pieces('...', 'en')).toEqual(['...']);
    } finally {
      (Intl as { Segmenter?: unknown }).Segmenter = Segmenter;
    }
  });
});

describe('sentencesOf', () => {
  // jsdom lays nothing out: an element counts as laid out unless a collapsed section or `hidden` hides it.
  const original = Element.prototype.getClientRects;
  beforeAll(() => {
    Element.prototype.getClientRects = function (this: Element) {
      const hidden = this.closest('[hidden], .md-section.collapsed > :not(:first-child)');
      return (hidden ? [] : [new DOMRect(0, 0, 10, 10)]) as unknown as DOMRectList;
    };
  });
  afterAll(() => {
    Element.prototype.getClientRects = original;
  });

  const SOURCE = [
    '# Field notes',
    '',
    'First **bold** words. Second one! Read [the guide](https://example.com/guide).',
    '',
    '- A tight item',
    '- A loose item with a paragraph.',
    '',
    '  - Nested item.',
    '',
    'See https://example.com/raw and www.example.org here.',
    '',
    'Only a link: <https://example.com/bare>',
    '',
    '```js',
    'code(); // never read.',
    '```',
    '',
    'A note.[^n]',
    '',
    '| Head |',
    '| ---- |',
    '| Cell |',
    '',
    'Emoji 😀 and עברית. 漢字の文。',
    '',
    '# Folded',
    '',
    'Hidden text.',
    '',
    '[^n]: The footnote text.',
  ].join('\n');

  const doc = () =>
    renderDom(SOURCE, undefined, (c) => <CollapsedContext.Provider value={new Set(['1'])}>{c}</CollapsedContext.Provider>);

  it('reads the blocks in order, each nested block once, skipping code, footnotes, bare addresses and folded text', () => {
    const list = sentencesOf(doc(), 'en');
    expect(list.map((s) => s.text)).toEqual([
      'Field notes',
      'First bold words.',
      'Second one!',
      'Read the guide.',
      'A tight item',
      'A loose item with a paragraph.',
      'Nested item.',
      // Written addresses become links: they are left out, the words around them read.
      'See  and  here.',
      'Only a link:',
      'A note.',
      'Head',
      'Cell',
      'Emoji 😀 and עברית.',
      '漢字の文。',
      'Folded',
    ]);
    expect(list.map((s) => s.heading)).toEqual([true, ...Array(13).fill(false), true]);
  });

  it('covers each sentence with ranges over its own text nodes', () => {
    for (const s of sentencesOf(doc(), 'en')) {
      expect(s.ranges.map((r) => r.toString()).join('').trim()).toBe(s.text);
      for (const r of s.ranges) expect(r.startContainer).toBe(r.endContainer);
      for (const r of s.ranges) expect(s.block.contains(r.startContainer)).toBe(true);
    }
    const bold = sentencesOf(doc(), 'en')[1];
    expect(bold.ranges.map((r) => r.toString())).toEqual(['First ', 'bold', ' words. ']);
  });

  it('gives nothing for a document with nothing readable', () => {
    expect(sentencesOf(renderDom('```\nonly code.\n```\n\n---\n'), 'en')).toEqual([]);
  });
});
