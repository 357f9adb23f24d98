// A long document whose links and footnotes are defined at its end, in the real app: its text is parsed in pieces
// on the page's worker threads, and a reference far from its definition still becomes a link (or a footnote mark);
// a definition-like line in code defines nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchWith } from './documents.mjs';

const T = { timeout: 180_000 };
const COUNT = 2_000;
const filler = 'Lorem ipsum dolor sit amet. '.repeat(4).trim();
const source = [
  '# Top',
  'See [Site  One] and [two][], a note[^n], and [code].',
  '```\n[code]: https://example.com/code\n```',
  ...Array.from({ length: COUNT }, (_, i) => `## Part ${i}\n\nParagraph ${i}, [one of ${i % 7}] again. ${filler}`),
  'The end: [site one] and [TWO].',
  ...Array.from({ length: 7 }, (_, i) => `[one of ${i}]: https://example.com/of/${i}`),
  '[site one]: https://example.com/one\n[two]: https://example.com/two "Two"',
  '[^n]: The note.',
].join('\n\n');

test('links and footnotes defined at the end of a long document reach references anywhere in it', T, async (t) => {
  // Long enough to be parsed on the worker threads.
  assert.ok(source.length > 300_000);
  const app = await launchWith(t, { 'defined.md': source });
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc h2')), { what: 'the document shown' });
  const links = () =>
    app.exec(() => {
      const out = {};
      for (const a of document.querySelectorAll('article.doc a[href]')) out[a.textContent.trim()] = a.getAttribute('href');
      return out;
    });
  await app.waitFor(async () => (await links())['Site  One'] !== undefined, { what: 'the top links' });
  const top = await links();
  assert.equal(top['Site  One'], 'https://example.com/one');
  assert.equal(top.two, 'https://example.com/two');
  assert.equal(top['one of 0'], 'https://example.com/of/0');
  assert.equal(top.code, undefined, 'a definition in code defines nothing');
  assert.equal(await app.exec(() => document.querySelector('article.doc p')?.textContent.includes('[code]')), true);
  assert.equal(await app.exec(() => document.querySelectorAll('article.doc sup a[href^="#"]').length), 1, 'the footnote mark');
  await app.screenshot('definitions-top');

  // The end, with its own references to the same labels.
  await app.waitFor(
    async () => {
      await app.exec(() => {
        const area = document.querySelector('.doc-scroll');
        area.scrollTop = area.scrollHeight;
      });
      const end = await links();
      return end['site one'] === 'https://example.com/one' && end.TWO === 'https://example.com/two';
    },
    { what: 'the references at the end resolved' },
  );
  const end = await links();
  assert.equal(end[`one of ${(COUNT - 1) % 7}`], `https://example.com/of/${(COUNT - 1) % 7}`);
  // The driver's screenshot shows the last painted frame.
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 300)))));
  await app.screenshot('definitions-end');
});
