import { test } from 'node:test';
import { launchWith } from '../documents.mjs';
test('win', { timeout: 120000 }, async (t) => {
  const section = (i) => `## Section ${i}\n\nParagraph ${i} with **bold** text and \`code\`.\n\n- one of ${i}\n- two of ${i}\n\n`;
  const body = '# Top\n\n' + Array.from({ length: 5000 }, (_, i) => section(i)).join('') + '## The end\n';
  const app = await launchWith(t, { 'a.md': body });
  await app.waitFor(() => app.exec(() => !!document.querySelector('article.doc h2')));
  const info = () => app.exec(() => {
    const sc = document.querySelector('.doc-scroll');
    return { els: document.querySelectorAll('article.doc *').length, marks: document.querySelectorAll('[data-win-mark]').length,
      gaps: [...document.querySelectorAll('[data-win-gap]')].map((g) => g.style.height), st: sc.scrollTop, sh: sc.scrollHeight,
      h2: [...document.querySelectorAll('article.doc h2')].slice(0, 1).map((h) => h.textContent) };
  });
  console.log(JSON.stringify(await info()));
  await app.exec(() => { const sc = document.querySelector('.doc-scroll'); sc.scrollTop = sc.scrollHeight / 2; });
  await new Promise((r) => setTimeout(r, 2000));
  console.log(JSON.stringify(await info()));
  await app.exec(() => { const sc = document.querySelector('.doc-scroll'); sc.scrollTop = sc.scrollHeight; });
  await new Promise((r) => setTimeout(r, 2000));
  console.log(JSON.stringify(await info()));
  await app.screenshot?.('win-end');
});
