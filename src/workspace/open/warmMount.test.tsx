import { useLayoutEffect } from 'react';
import { expect, it } from 'vitest';
import { testEngine } from '../../render/testing/engine';
import { WARM_SAMPLE, warmMount } from './warmMount';

it('mounts the rendered sample once and leaves the page as it was', () => {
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
  expect(document.body.innerHTML).toBe(before);
});
