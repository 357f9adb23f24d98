// Mermaid diagrams in the real app: every kind renders under the page's security policy (no violation reported),
// diagram files load relative to the document, bad diagrams show their error in place, the frame grip stores its
// size per document; and how long a document with 20 diagrams takes to draw.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { launch, answeredProfile } from './harness.mjs';

const T = { timeout: 300_000 };
const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures/mermaid');

/** Starts listening for policy violations and errors, then opens a document through the open dialog. */
async function openWatched(app, file) {
  await app.window('index.html');
  await app.exec(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`),
    );
  });
  const button = await app.waitFor(() => app.driver.findElements({ css: '[data-open-file]' }).then((l) => l[0]), {
    what: 'the open button',
  });
  await app.pushDialog({ paths: [file] });
  await button.click();
}

/** The state of every chart block in order: drawn (with its SVG's size), failed (with its message) or pending. */
const charts = (app) =>
  app.exec(() =>
    [...document.querySelectorAll('article.doc pre.chart')].map((pre) => {
      if (pre.classList.contains('chart-error')) {
        return { state: 'error', message: pre.querySelector('.chart-err-msg')?.textContent ?? '' };
      }
      const svg = pre.querySelector('.chart-svg')?.shadowRoot?.querySelector('svg');
      if (!svg) return { state: 'pending' };
      return {
        state: 'svg',
        kind: svg.getAttribute('aria-roledescription') ?? '',
        width: svg.viewBox.baseVal.width,
        file: pre.getAttribute('data-chart'),
        meta: pre.getAttribute('data-meta'),
        pos: pre.getAttribute('data-codepos'),
      };
    }),
  );

const settled = (list) => list.length > 0 && list.every((c) => c.state !== 'pending');

/**
 * Waits until the document shows `count` chart blocks, none pending (`drawn`: every one drawn), and answers them.
 * A timeout names the state of each block last seen and leaves a screenshot, so that a hang shows where it stopped.
 */
async function chartsSettled(app, count, { drawn = false, what, timeout }) {
  let last = null;
  try {
    return await app.waitFor(async () => {
      last = await charts(app);
      return last.length === count && last.every((c) => (drawn ? c.state === 'svg' : c.state !== 'pending')) && last;
    }, { what, timeout });
  } catch (e) {
    await app.screenshot('charts-timeout').catch(() => undefined);
    throw new Error(`${e.message}; blocks last seen: ${JSON.stringify(last?.map((c) => c.state) ?? null)}`);
  }
}

test('every diagram kind renders inside the page policy; files and errors show in place', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile() });
  const doc = path.join(app.dirs.docs, 'kinds.md');
  fs.copyFileSync(path.join(fixtures, 'kinds.md'), doc);
  fs.mkdirSync(path.join(app.dirs.docs, 'charts'));
  fs.writeFileSync(path.join(app.dirs.docs, 'charts', 'flow chart.mmd'), 'flowchart LR\n  X[From a file] --> Y[Drawn]\n');
  fs.writeFileSync(path.join(app.dirs.docs, 'charts', 'notes.txt'), 'flowchart LR\n  P --> Q\n');
  await openWatched(app, doc);

  const list = await chartsSettled(app, 11, { what: 'eleven chart blocks drawn or failed', timeout: 120_000 });

  const kinds = list.slice(0, 8).map((c) => c.kind);
  assert.deepEqual(kinds, ['flowchart-v2', 'sequence', 'class', 'stateDiagram', 'er', 'gantt', 'mindmap', 'flowchart-v2']);
  for (const c of list.slice(0, 8)) assert.ok(c.width > 0, `a drawing with a size: ${JSON.stringify(c)}`);
  assert.equal(list[7].file, 'file');
  assert.equal(list[7].meta, 'file="charts/flow chart.mmd"');
  assert.match(list[0].pos, /^\d+:\d+$/);

  assert.equal(list[8].state, 'error');
  assert.match(list[8].message, /Parse error|error/i);
  assert.deepEqual(list.slice(9).map((c) => c.message), [
    'Could not load the file: charts/missing.mmd',
    'Could not load the file: charts/notes.txt',
  ]);
  // The rest of the document rendered around the failed diagrams.
  assert.match(await app.exec(() => document.querySelector('article.doc').innerText), /The end\./);

  // ELK adjustments ran in the page: the decision node is a rhombus twice as wide as tall.
  const rhombus = await app.exec(() => {
    const poly = document.querySelector('article.doc pre.chart .chart-svg')?.shadowRoot?.querySelector('svg .node polygon.label-container');
    const pts = (poly?.getAttribute('points') ?? '').trim().split(/\s+/).map((p) => p.split(',').map(Number));
    return pts.length === 4 ? { w: pts[1][0], h: -pts[2][1] } : null;
  });
  assert.ok(rhombus && Math.abs(rhombus.w - 2 * rhombus.h) < 0.01, `rhombus ${JSON.stringify(rhombus)}`);
  // The Gantt chart has its legend of the states it uses.
  const legend = await app.exec(() =>
    [...document.querySelectorAll('article.doc .chart-svg')].flatMap((host) => [...host.shadowRoot.querySelectorAll('.gantt-legend text')].map((el) => el.textContent)));
  assert.deepEqual(legend, ['Done', 'Critical']);

  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await app.screenshot('kinds');
  await app.exec(() => document.querySelectorAll('article.doc pre.chart')[5].scrollIntoView());
  await new Promise((r) => setTimeout(r, 300));
  await app.screenshot('kinds-gantt');
  assert.deepEqual(await app.exec(() => window.__violations), []);
});

test('the frame grip stores its size per document, a double-click removes it; zoom buttons and theme switches', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile() });
  const doc = path.join(app.dirs.docs, 'grip.md');
  fs.writeFileSync(doc, '# Grip\r\n\r\n```mermaid\r\nflowchart LR\r\n  A[Read] --> B{Valid?}\r\n  B -->|yes| C[Store]\r\n  B -->|no| A\r\n```\r\n');
  await openWatched(app, doc);
  await app.waitFor(async () => settled(await charts(app)), { what: 'the diagram drawn', timeout: 60_000 });

  // A drag of the grip by 120 x 80 px through the page's own mouse events.
  const start = await app.exec(() => {
    const grip = document.querySelector('[data-chart-grip]');
    const view = grip.closest('.chart-view');
    const r = grip.getBoundingClientRect();
    const x = r.left + 7;
    const y = r.top + 7;
    const fire = (type, dx, dy, target) =>
      target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, clientX: x + dx, clientY: y + dy }));
    const before = { w: view.offsetWidth, h: view.offsetHeight };
    fire('mousedown', 0, 0, grip);
    fire('mousemove', 60, 40, document);
    fire('mousemove', 120, 80, document);
    fire('mouseup', 120, 80, document);
    return before;
  });
  const file = path.join(app.dirs.config, 'LorvexMD', 'documents.json');
  const stored = await app.waitFor(() => {
    if (!fs.existsSync(file)) return null;
    const charts = JSON.parse(fs.readFileSync(file, 'utf8'))[doc]?.charts;
    return charts && Object.keys(charts).length ? charts : null;
  }, { what: 'the frame size in documents.json' });
  const [[hash, entry]] = Object.entries(stored);
  // The hash is that of the LF text: CRLF documents keep their sizes across line-end changes.
  assert.match(hash, /^[0-9a-f]{8}$/);
  assert.deepEqual(entry, { i: 0, w: Math.round(start.w + 120), h: Math.round(start.h + 80) });
  const shown = await app.exec(() => {
    const v = document.querySelector('.chart-view');
    return { w: v.offsetWidth, h: v.offsetHeight };
  });
  assert.deepEqual(shown, { w: entry.w, h: entry.h });

  await app.exec(() =>
    document.querySelector('[data-chart-grip]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
  await app.waitFor(() => !JSON.parse(fs.readFileSync(file, 'utf8'))[doc]?.charts, { what: 'the size removed' });

  // The zoom-in button scales the drawing by 1.25 about the frame's centre; the frame leaves its fitted state.
  const drawing = () => app.exec(() => {
    const v = document.querySelector('.chart-view');
    return { fit: v.hasAttribute('data-fit'), w: v.querySelector('.chart-svg').getBoundingClientRect().width };
  });
  const fitted = await drawing();
  assert.equal(fitted.fit, true);
  await app.exec(() => document.querySelector('[data-chart-zoom="in"]').click());
  const zoomed = await app.waitFor(async () => {
    const now = await drawing();
    return !now.fit && now;
  }, { what: 'the zoomed drawing' });
  assert.ok(Math.abs(zoomed.w - fitted.w * 1.25) < 1, `zoomed ${zoomed.w} from ${fitted.w}`);

  // A theme switch draws the diagram again in the new colours.
  const colours = () => app.exec(() => {
    const v = document.querySelector('.chart-view');
    return v.style.getPropertyValue('--chart-bg') + ' ' + v.querySelector('.chart-svg').shadowRoot.querySelector('svg style').textContent.length;
  });
  const before = await colours();
  const theme = await app.exec(() => document.documentElement.getAttribute('data-theme'));
  await app.exec((next) => document.documentElement.setAttribute('data-theme', next), theme === 'dark' ? 'light' : 'dark');
  await app.waitFor(async () => (await colours()) !== before, { what: 'the diagram in the other theme' });
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await app.screenshot('other-theme');
  assert.deepEqual(await app.exec(() => window.__violations), []);
});

test('huge and cyclic graphs are refused in place quickly; a cyclic graph within the limits is drawn', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile() });
  const cyclic = (kind, arrow, n, m) => {
    const lines = [kind];
    for (let i = 0; lines.length <= m; i++) {
      lines.push(`  n${i % n} ${arrow} n${(i + 1) % n}`);
      if (lines.length <= m) lines.push(`  n${i % n} ${arrow} n${(i * 7 + 3) % n}`);
    }
    return '```mermaid\n' + lines.join('\n') + '\n```\n';
  };
  const doc = path.join(app.dirs.docs, 'huge.md');
  fs.writeFileSync(doc, [
    '# Huge\n',
    cyclic('flowchart TD', '-->', 100, 400),
    cyclic('stateDiagram-v2', '-->', 80, 160),
    cyclic('flowchart LR', '-->', 12, 24),
    'After.\n',
  ].join('\n'));
  await openWatched(app, doc);
  // The longest stretch the page's thread was held, for the log (machine load makes it no test).
  await app.exec(() => {
    window.__gap = 0;
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.__gap = Math.max(window.__gap, now - last);
      last = now;
    }, 10);
  });
  const list = await chartsSettled(app, 3, { what: 'three chart blocks settled', timeout: 120_000 });
  assert.match(list[0].message, /too large to lay out: 100 nodes and 400 edges/);
  assert.match(list[1].message, /too large to lay out: \d+ nodes and 160 edges/);
  assert.equal(list[2].state, 'svg');
  assert.match(await app.exec(() => document.querySelector('article.doc').innerText), /After\./);
  console.log(`bench: longest hold of the page thread while drawing: ${Math.round(await app.exec(() => window.__gap))} ms`);
  assert.deepEqual(await app.exec(() => window.__violations), []);
});

test('benchmark: a document with 20 diagrams, from open to all drawn', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile() });
  const kinds = [
    (i) => `flowchart TD\n  A${i}[Start ${i}] --> B${i}{Check}\n  B${i} -->|ok| C${i}[Done]\n  B${i} -->|no| A${i}`,
    (i) => `sequenceDiagram\n  Alice->>Bob: Ping ${i}\n  Bob-->>Alice: Pong ${i}`,
    (i) => `classDiagram\n  Base${i} <|-- Child${i}\n  Base${i} : +run()`,
    (i) => `stateDiagram-v2\n  [*] --> S${i}\n  S${i} --> T${i}\n  T${i} --> [*]`,
  ];
  const parts = ['# Twenty diagrams\n'];
  for (let i = 0; i < 20; i++) parts.push('```mermaid\n' + kinds[i % kinds.length](i) + '\n```\n');
  const doc = path.join(app.dirs.docs, 'twenty.md');
  fs.writeFileSync(doc, parts.join('\n'));
  await openWatched(app, doc);
  const started = Date.now();
  await chartsSettled(app, 20, { drawn: true, what: 'twenty diagrams drawn', timeout: 120_000 });
  const elapsed = Date.now() - started;
  console.log(`bench: 20 diagrams drawn ${elapsed} ms after the open (poll granularity ~50 ms)`);
  assert.deepEqual(await app.exec(() => window.__violations), []);
});
