import { useLayoutEffect } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { expect, it, vi } from 'vitest';
import { WARM_TOP_CHARS, warmTopText } from '../../render/pipeline';
import { testEngine } from '../../render/testing/engine';
import { WARM_SAMPLE, warmMount, warmSample } from './warmMount';

it('mounts the rendered sample once, lets an area scroll beneath the page for two frames, and leaves the page as it was', async () => {
  document.body.innerHTML = '<main id="app"></main>';
  const before = document.body.innerHTML;
  const seen: string[] = [];
  function Probe() {
    useLayoutEffect(() => {
      const article = document.querySelector('article.doc');
      seen.push(`${article?.querySelectorAll('h1, h2, li, table, pre, blockquote, a').length ?? 0}`);
      return () => void seen.push('gone');
    }, []);
    return null;
  }
  warmMount(
    <>
      {testEngine.renderMarkdown(WARM_SAMPLE).content}
      <Probe />
    </>,
  );
  expect(seen).toHaveLength(2);
  expect(Number(seen[0])).toBeGreaterThan(10);
  expect(seen[1]).toBe('gone');
  // The sample is gone at once; the scrolling area stays beneath the page, out of reach, for its first frames.
  const area = document.querySelector<HTMLElement>('body > .doc-scroll');
  expect(area?.style.zIndex).toBe('-1');
  expect(area?.hasAttribute('inert')).toBe(true);
  expect(document.querySelector('.doc')).toBeNull();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(document.body.innerHTML).toBe(before);
});

it('a later round renders the same blocks, none of them of the same text as an earlier round', () => {
  const shape = (text: string) => {
    document.body.innerHTML = '';
    warmMount(
      <>
        {testEngine.renderMarkdown(text).content}
        <Shape />
      </>,
      false,
    );
    return seenShape;
  };
  let seenShape: { tags: string; blocks: string[] } = { tags: '', blocks: [] };
  function Shape() {
    useLayoutEffect(() => {
      const article = document.querySelector('article.doc')!;
      const all = [...article.querySelectorAll('*')];
      seenShape = {
        tags: all.map((el) => el.tagName + (el.id ? `#${el.id}` : '')).join(' '),
        // The footnotes' own heading is the page's, not the sample's.
        blocks: [...article.querySelectorAll('h1, h2, h3, p, li, td, th, pre, blockquote')]
          .filter((el) => !el.closest('[data-footnotes]'))
          .map((el) => el.textContent ?? ''),
      };
    }, []);
    return null;
  }
  const first = shape(warmSample(0));
  expect(first.tags).toBe(shape(WARM_SAMPLE).tags);
  const seen = new Set(first.blocks);
  for (const round of [1, 2, 17]) {
    const later = shape(warmSample(round));
    expect(later.tags).toBe(first.tags);
    // Every heading, paragraph, item and cell with words holds a word of this round.
    for (const text of later.blocks) if (/[A-Za-z]{4}/.test(text)) expect(seen.has(text), text).toBe(false);
    for (const text of later.blocks) seen.add(text);
  }
});

it('a round\'s sample readies a long top: its text renders a top alone that links a label defined only far below, and the threads start once, warmed by the sample', async () => {
  const started: { sent: { text: string; warmOnly: boolean }[] }[] = [];
  vi.stubGlobal(
    'Worker',
    class {
      sent: { text: string; warmOnly: boolean }[] = [];
      constructor() {
        started.push(this);
      }
      postMessage(message: { text: string; warmOnly: boolean }) {
        this.sent.push(message);
      }
      addEventListener() {}
      terminate() {}
    },
  );
  try {
    for (const round of [0, 7]) {
      const sample = warmSample(round);
      const text = warmTopText(sample);
      expect(text.indexOf('[ref]:')).toBeGreaterThan(text.length - sample.length);
      const top = await testEngine.renderTop(text, undefined, WARM_TOP_CHARS);
      expect(top).not.toBeNull();
      const shown = renderToStaticMarkup(<>{top!.content}</>);
      expect(shown).toMatch(/data-ref-src="\[a link\d*\]\[ref\]" href="https:\/\/example\d*\.net\/"/);
      expect(shown.length).toBeLessThan(renderToStaticMarkup(<>{testEngine.renderMarkdown(text).content}</>).length / 4);
      testEngine.warmTop(sample);
    }
    // Started while the window waits, they cost the first long document's top no time; warmed once each, they hold
    // little for a document that may never come.
    expect(started.length).toBeGreaterThan(0);
    expect(started.map((t) => t.sent)).toEqual(started.map(() => [expect.objectContaining({ text: warmSample(0), warmOnly: true })]));
  } finally {
    vi.unstubAllGlobals();
  }
});
