// Open benchmark in the real app: a generated document (headings, paragraphs, lists, tables, code) opened through
// the open dialog in `build/host/lorvex` under Xvfb, with a breakdown read back from the page:
//   read      click to the file's text arriving from the host
//   build     text arrived to the document in the page: engine run, React render and commit, layout effects
//   layout    the part of build spent inside forced layout reads (sizes, rectangles, computed styles), and the
//             slowest of those reads with the element they were made on
//   paint     document in the page to two frames later (the browser's own style, layout and paint)
//   after     attribute changes in the page between showing and painting; the longest frame gap in the 3 s after
//   for scale the cost of one more layout, of a repaint and of a 3000 px scroll of the shown document
// Figures move a lot with the machine's load: compare runs made together.
//   --shape=line: one line of text; --shape=word: one line of one letter; --shape=cr: the generated document with every line ended by a lone CR;
//   --shape=crlines: one paragraph of short lines ended by lone CRs; --shape=table|divs|opendivs: a table of N
//   columns, N nested div tags closed or left open (N from --sizes).
// Run: node scripts/bench-open.mjs [--sizes=100000,1000000] [--runs=N] [--plain] [--anim] [--css=<style sheet>] [--shape=…]
// Needs the built program (scripts/setup.sh --app).
import fs from 'node:fs';
import path from 'node:path';

import { launch } from '../tests/e2e/harness.mjs';
import { numberedText } from './bench-support.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const sizes = opt('sizes', '100000,1000000').split(',').map(Number);
const runs = Number(opt('runs', '1'));
// For experiments: a style sheet added to the page before opening, e.g. --css='.doc section { content-visibility: auto }'.
const css = opt('css', '');
// --plain: the end-to-end test's document instead (short sections, each with a two-column table of numbers).
const plain = args.includes('--plain');
// --anim: with the load animation on (off by default).
const anim = args.includes('--anim');
const shape = opt('shape', '');

const words = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore'.split(' ');
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}
function sentence(r, n) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const w = words[Math.floor(r() * words.length)];
    const k = r();
    out.push(k < 0.05 ? `*${w}*` : k < 0.08 ? `**${w}**` : k < 0.1 ? `\`${w}\`` : k < 0.12 ? `[${w}](https://example.com/${w})` : w);
  }
  return `${out.join(' ')}.`;
}
/** About `size` characters of sections with paragraphs, lists, tables and code; ends with "The end". */
function documentOf(size) {
  const r = rng(size);
  let text = '# Big document\n\n';
  for (let i = 0; text.length < size; i++) {
    text += `## Section ${i}\n\n${sentence(r, 40)} ${sentence(r, 30)}\n\n`;
    text += `- ${sentence(r, 8)}\n- ${sentence(r, 8)}\n  - ${sentence(r, 6)}\n\n`;
    // Every fourth table has a long-text column, which the layout widens into free space.
    const note = () => sentence(r, i % 4 === 0 ? 14 : 4);
    if (i % 2 === 0) text += `| name | value | note |\n| --- | ---: | --- |\n| a${i} | ${i * 3} | ${note()} |\n| b${i} | ${i * 7} | ${note()} |\n\n`;
    if (i % 3 === 0) text += '```js\nconst x = ' + i + ';\nfunction f(a) {\n  return a * x;\n}\n```\n\n';
    if (i % 5 === 0) text += `### Part ${i}\n\n1. ${sentence(r, 10)}\n2. ${sentence(r, 10)}\n\n> ${sentence(r, 20)}\n\n`;
  }
  return `${text}## The end\n`;
}

function plainDocumentOf(size) {
  const section = (i) =>
    `## Section ${i}\n\nParagraph ${i} with **bold** and *emphasis* text, a [link](https://example.com/${i}) and \`code\`.\n\n` +
    `- item one of ${i}\n- item two of ${i}\n\n| a | b |\n| - | - |\n| ${i} | ${i * 2} |\n\n`;
  let text = '# Big document\n\n';
  for (let i = 0; text.length < size; i++) text += section(i);
  return `${text}## The end\n`;
}

/** The document of a size in the shape asked for; each ends with "The end". */
function shaped(size) {
  const numbered = (end) => numberedText(end, size);
  if (shape === 'line') return `${numbered(' ')} The end\n`;
  if (shape === 'word') return `${'x'.repeat(size)} The end\n`;
  // Sizes are counts here: columns of one table, lines of nested div tags.
  if (shape === 'table') return `|${' a |'.repeat(size)}\n|${' - |'.repeat(size)}\n|${' 1 |'.repeat(size)}\n\nThe end\n`;
  if (shape === 'divs') return `${'<div>\n'.repeat(size)}${'</div>\n'.repeat(size)}\nThe end\n`;
  if (shape === 'opendivs') return `${'<div>\n'.repeat(size)}\nThe end\n`;
  if (shape === 'crlines') return `${numbered('\r')}\rThe end\r`;
  const text = plain ? plainDocumentOf(size) : documentOf(size);
  return shape === 'cr' ? text.replace(/\n/g, '\r') : text;
}

/** Runs in the page: wraps the layout reads and the host calls, clicks Open, and answers the marks. */
async function measureOpen(css) {
  if (css) document.head.appendChild(Object.assign(document.createElement('style'), { textContent: css }));
  const now = () => performance.now();
  const marks = { layoutMs: 0, layoutCalls: 0 };
  const start = now();
  const wrap = (proto, name) => {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (!d) return () => undefined;
    const key = d.get ? 'get' : 'value';
    const orig = d[key];
    Object.defineProperty(proto, name, {
      ...d,
      [key]: function (...a) {
        const t = now();
        try {
          return orig.apply(this, a);
        } finally {
          const d = now() - t;
          marks.layoutMs += d;
          marks.layoutCalls++;
          if (d > 30 && (marks.slow ??= []).length < 4) marks.slow.push(`${name} ${this?.tagName ?? ''}.${this?.className?.toString().slice(0, 20) ?? ''} ${Math.round(d)}ms at ${Math.round(t - start)}`);
        }
      },
    });
    return () => Object.defineProperty(proto, name, d);
  };
  const undo = [
    wrap(Element.prototype, 'getBoundingClientRect'),
    wrap(Element.prototype, 'getClientRects'),
    wrap(Element.prototype, 'scrollWidth'),
    wrap(Element.prototype, 'clientWidth'),
    wrap(Element.prototype, 'clientHeight'),
    wrap(HTMLElement.prototype, 'offsetHeight'),
    wrap(window, 'getComputedStyle'),
  ];
  const fetch0 = window.fetch;
  window.fetch = function (url, ...rest) {
    const p = fetch0.call(this, url, ...rest);
    if (String(url).endsWith('read_text_file')) p.then(() => (marks.read ??= now()));
    return p;
  };
  let inPage = null;
  const after = {};
  const mo = new MutationObserver((records) => {
    if (inPage) for (const r of records) after[r.attributeName ?? r.type] = (after[r.attributeName ?? r.type] ?? 0) + 1;
    const doc = document.querySelector('article.doc');
    if (!inPage && doc && doc.textContent.includes('The end')) {
      inPage = now();
      marks.layoutInBuild = marks.layoutMs;
      setTimeout(() => (marks.timer = now() - inPage), 0);
    }
  });
  mo.observe(document.body, { childList: true, subtree: true, attributes: true });
  document.querySelector('[data-open-file]').click();
  // A long document (or a line of megabytes) mounts the part near the viewport: scroll to its end, as Ctrl+End would.
  await new Promise((resolve) => {
    const check = () => {
      if (inPage) return resolve();
      const area = document.querySelector('.doc-scroll');
      if (area && document.querySelector('article.doc > *')) area.scrollTop = area.scrollHeight;
      requestAnimationFrame(check);
    };
    check();
  });
  await new Promise((r) => requestAnimationFrame(() => { marks.frame1 = now(); requestAnimationFrame(r); }));
  const painted = now();
  mo.disconnect();
  let last = now();
  let busy = 0;
  await new Promise((resolve) => {
    const frame = () => {
      const t = now();
      busy = Math.max(busy, t - last);
      last = t;
      if (t - painted < 3000) requestAnimationFrame(frame);
      else resolve();
    };
    requestAnimationFrame(frame);
  });
  // The cost of laying the shown document out once more, for comparison.
  const article = document.querySelector('article.doc');
  const t0 = now();
  article.style.paddingLeft = '1px';
  void article.offsetHeight;
  const relayout = now() - t0;
  article.style.removeProperty('padding-left');
  const twoFrames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await twoFrames();
  let t1 = now();
  article.style.color = 'rgb(1, 2, 3)';
  await twoFrames();
  const repaint = now() - t1;
  article.style.removeProperty('color');
  await twoFrames();
  t1 = now();
  article.parentElement.scrollTop += 3000;
  await twoFrames();
  const scrolled = now() - t1;
  window.fetch = fetch0;
  for (const u of undo) u();
  return {
    read: marks.read - start,
    build: inPage - marks.read,
    layout: marks.layoutInBuild,
    layoutCalls: marks.layoutCalls,
    paint: painted - inPage,
    total: painted - start,
    busy,
    inPageAt: Math.round(inPage - start),
    frame1: Math.round(marks.frame1 - start),
    slow: marks.slow ?? [],
    after,
    relayout,
    repaint,
    scrolled,
    timer: marks.timer,
    nodes: document.querySelector('article.doc').getElementsByTagName('*').length,
  };
}

const context = { name: 'bench-open', after: (fn) => (context.done = fn) };
const app = await launch(context, {
  timeout: 120_000,
  prepare: async (dirs) => {
    const folder = path.join(dirs.config, 'LorvexMD');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'settings.json'), JSON.stringify({ lang: 'en', loadAnim: anim, privacy: { usage: false, autoError: false } }));
  },
});
try {
  await app.window('index.html');
  await app.driver.manage().setTimeouts({ script: 900_000 });
  const round = (n) => Math.round(n);
  for (const size of sizes) {
    const text = shaped(size);
    const file = path.join(app.dirs.docs, `big-${size}.md`);
    fs.writeFileSync(file, text);
    for (let run = 0; run < runs; run++) {
      await app.exec(() => document.querySelector('[data-new-tab]')?.click());
      await app.waitFor(() => app.exec(() => !!document.querySelector('[data-open-file]')), { what: 'an empty view' });
      await app.pushDialog({ paths: [file] });
      const m = await app.execAsync(measureOpen, css);
      const { loadavg } = await import('node:os');
      console.log(
        `[load ${loadavg()[0].toFixed(0)}] ${(text.length / 1000).toFixed(0)} kB: total ${round(m.total)} ms = read ${round(m.read)} + build ${round(m.build)}` +
          ` (forced layout ${round(m.layout)}) + paint ${round(m.paint)}; layout reads ${m.layoutCalls};` +
          ` longest frame gap after ${round(m.busy)} ms; ${m.nodes} elements`,
      );
      console.log(`  in page at ${m.inPageAt} ms, first frame at ${m.frame1} ms`);
      console.log(`  changes after it showed: ${JSON.stringify(m.after)}; one relayout ${round(m.relayout)} ms; repaint ${round(m.repaint)} ms; scroll 3000 px ${round(m.scrolled)} ms; first timer after it showed ${round(m.timer)} ms`);
      if (m.slow.length) console.log(`  slow layout reads: ${m.slow.join('; ')}`);
    }
  }
} finally {
  await context.done?.();
}
