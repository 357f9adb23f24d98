// Version view benchmark in the real app: a generated document of about 1 MB is opened through the open dialog
// (the time of a full render, for scale), changed by another program in 50 paragraphs, and the reload's version is
// shown from the history panel. Printed per run:
//   open      Open clicked to the document shown (two frames later)
//   show      row clicked to the version rendered and its marks drawn (two frames later)
//   gap       the longest time the page went without running a timer during the show (how long it could not answer)
// --spread: the 50 changes spread over the whole text (the line diff then makes one change of the whole middle)
// instead of 50 paragraphs close together (50 separate changes).
// Goal: show at most 2 × open, no stop over 0.5 s. Figures move with the machine's load. Measured on the shared
// build machine at a load of 30 to 58 on 8 cores (open took 8 to 15 s there, about 4.5 s when it was quieter):
// before, everything in one synchronous step: show 5.0 to 5.7 s, the page stopped 4.7 to 5.1 s; now, close
// together: show 0.46 to 0.83 × open, longest stop 0.40 to 0.87 s; --spread: show 0.8 to 1.4 × open, longest stop
// 1.2 to 1.7 s (the column's render of the version, about 0.45 s of it, and the marks on its 480 mounted blocks,
// about 0.65 s, run in one task).
// Run: node scripts/bench-history.mjs [--size=1000000] [--runs=3] [--spread]
// Needs the built program (scripts/setup.sh --app).
import fs from 'node:fs';
import path from 'node:path';

import { By } from 'selenium-webdriver';

import { answeredProfile, launch } from '../tests/e2e/harness.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const size = Number(opt('size', '1000000'));
const runs = Number(opt('runs', '3'));
const spread = args.includes('--spread');

/** Sections of a heading, two paragraphs, a list and a table, up to about `size` characters; paragraph k marked. */
function documentOf(changed) {
  const parts = ['# Big document\n\n'];
  let length = parts[0].length;
  for (let i = 0; length < size; i++) {
    const mark = changed(i) ? ' Changed here.' : '';
    const s =
      `## Section ${i}\n\nParagraph ${i} tells of the section's subject in a few plain sentences.${mark} It goes on a little.\n\n` +
      `- point ${i}a\n- point ${i}b\n\n| key | value |\n| --- | --- |\n| k${i} | ${i * 7} |\n\nClosing words of section ${i}.\n\n`;
    parts.push(s);
    length += s.length;
  }
  return parts.join('');
}
const sections = documentOf(() => false).split('## Section ').length - 1;
const middle = Math.floor(sections / 2);
const changed = spread ? (i) => i % Math.floor(sections / 50) === 0 && i / Math.floor(sections / 50) < 50 : (i) => i >= middle && i < middle + 100 && i % 2 === 0;


for (let run = 0; run < runs; run++) {
  const app = await launch(null, { prepare: answeredProfile() });
  try {
    await app.window('index.html');
    const file = path.join(app.dirs.docs, 'big.md');
    fs.writeFileSync(file, documentOf(() => false));
    await app.driver.manage().setTimeouts({ script: 600_000 });
    await app.waitFor(() => app.exec(() => !!document.querySelector('[data-open-file]')), { what: 'the open button' });
    await app.pushDialog({ paths: [file] });
    const open = await app.execAsync(async () => {
      const start = performance.now();
      document.querySelector('[data-open-file]').click();
      while (!document.querySelector('article.doc h2')) await new Promise((r) => setTimeout(r, 5));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
      return performance.now() - start;
    });

    fs.writeFileSync(file, documentOf(changed));
    const t = new Date(Date.now() + 5000);
    fs.utimesSync(file, t, t);
    await app.waitFor(() => app.exec(() => document.querySelector('article.doc')?.textContent.includes('Section 0')), { what: 'the document' });
    await (await app.driver.findElement(By.css('[data-ver-btn]'))).click();
    await app.waitFor(() => app.exec(() => !!document.querySelector('.vh-row')), { what: 'the reload listed', timeout: 60_000 });
    const show = await app.execAsync(async () => {
      let gap = 0;
      let tick = performance.now();
      const beat = setInterval(() => {
        const now = performance.now();
        gap = Math.max(gap, now - tick);
        tick = now;
      }, 20);
      const start = performance.now();
      document.querySelector('.vh-row').click();
      while (!document.querySelector('[data-status-bar]')) await new Promise((r) => setTimeout(r, 5));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
      const ms = performance.now() - start;
      await new Promise((r) => setTimeout(r, 300));
      clearInterval(beat);
      return { ms, gap, marks: document.querySelectorAll('article.doc .diff-add, article.doc .diff-del').length };
    });
    console.log(
      `run ${run + 1}: ${Math.round(size / 1000)} kB, ${sections} sections, 50 paragraphs changed ${spread ? 'across the text' : 'close together'}: ` +
        `open ${Math.round(open)} ms; show ${Math.round(show.ms)} ms (${(show.ms / open).toFixed(2)} × open), longest time without answering ${Math.round(show.gap)} ms, ${show.marks} marks mounted`,
    );
  } finally {
    await app.close();
  }
}
