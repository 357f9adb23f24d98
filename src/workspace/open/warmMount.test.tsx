import { useLayoutEffect } from 'react';
import { expect, it } from 'vitest';
import { testEngine } from '../../render/testing/engine';
import { WARM_SAMPLE, warmMount } from './warmMount';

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
