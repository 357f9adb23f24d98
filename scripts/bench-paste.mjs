// Paste benchmark in the real app: a 4,000 x 3,000 PNG held on the X clipboard by another program (xclip) is pasted
// with Ctrl+V into an edited paragraph of `build/host/lorvex` under Xvfb (mode "next to the document", so no dialog),
// and timed inside the page from the paste event:
//   stored   paste to the image element in the block (clipboard read, bytes to the host, file written)
//   shown    paste to the image loaded and two frames painted
// with the clipboard read and the host's store (bytes sent, file written) inside "stored" printed apart.
// Kinds: gradient (a smooth picture, small file) and plasma (a busy one, a large file). The goal is under 1 s shown.
// Figures move a lot with the machine's load: compare runs made together. Measured on the shared build machine at a
// load of about 40 on 8 cores (3 runs each): gradient (0.1 MB) shown in 1.5 to 2.2 s, stored in 0.1 to 0.7 s (clipboard
// read under 10 ms, host store 2 ms), the rest WebKit loading and painting the 12-megapixel picture; plasma (62 MB)
// shown in 6.9 to 8.8 s, stored in 3.0 to 3.5 s (clipboard read 0.4 to 0.9 s, host store 0.8 to 1.1 s). Taking the
// width cap from the PNG header instead of decoding the picture cut plasma's stored time from 8.5 to 11 s.
// Run: node scripts/bench-paste.mjs [--runs=N] [--kinds=gradient,plasma]
// Needs the built program (scripts/setup.sh --app) and ImageMagick and xclip (scripts/setup.sh installs them).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { loadavg } from 'node:os';
import path from 'node:path';

import { Key } from 'selenium-webdriver';
import { launch } from '../tests/e2e/harness.mjs';
import { clipboardPng } from '../tests/e2e/clipboard.mjs';

const args = process.argv.slice(2);
const opt = (name, fallback) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3) ?? fallback;
const runs = Number(opt('runs', '3'));
const kinds = opt('kinds', 'gradient,plasma').split(',');

function picture(kind) {
  const source = kind === 'plasma' ? 'plasma:fractal' : 'gradient:#1e3a8a-#fbbf24';
  const r = spawnSync('convert', ['-size', '4000x3000', '-seed', '7', source, 'png:-'], { maxBuffer: 1 << 30 });
  if (r.status !== 0) throw new Error(`convert failed: ${r.stderr}`);
  return r.stdout;
}

const context = { name: 'bench-paste', after: (fn) => (context.done = fn) };
const app = await launch(context, {
  timeout: 120_000,
  files: { 'paste.md': 'Pasted images:\n' },
  prepare: async (dirs) => {
    const folder = path.join(dirs.config, 'LorvexMD');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'settings.json'), JSON.stringify({ lang: 'en', privacy: { usage: false, autoError: false } }));
    const doc = path.join(dirs.docs, 'paste.md');
    fs.writeFileSync(path.join(folder, 'documents.json'), JSON.stringify({ [doc]: { imageSave: { mode: 'same', dir: '' } } }));
  },
});
try {
  await app.window('index.html');
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-lock-btn]')), { what: 'the document' });
  await app.exec(() => document.querySelector('[data-lock-btn]').click());
  await app.waitFor(() => app.exec(() => document.querySelector('[data-lock-btn]')?.dataset.lockState === 'unlocked'), { what: 'unlocked' });
  await app.exec(() => document.querySelector('article.doc p').click());
  await app.waitFor(() => app.exec(() => document.activeElement?.classList.contains('editing')), { what: 'the edit' });
  const round = (n) => Math.round(n);
  for (const kind of kinds) {
    const bytes = picture(kind);
    clipboardPng(app, bytes);
    for (let run = 0; run < runs; run++) {
      const before = await app.exec(() => document.querySelectorAll('.editing img').length);
      await app.exec((n) => {
        const at = {};
        window.__paste = at;
        document.addEventListener('paste', () => (at.paste = performance.now()), { capture: true, once: true });
        // Where the time goes: the clipboard read and the host's store of the file.
        if (!window.__timed) {
          window.__timed = true;
          const read = navigator.clipboard.read.bind(navigator.clipboard);
          navigator.clipboard.read = async () => {
            const items = await read();
            window.__paste.read = performance.now();
            return items;
          };
          const fetch0 = window.fetch;
          window.fetch = async (url, init) => {
            const saving = String(url).includes('save_image') && init?.method === 'POST';
            if (saving) window.__paste.save0 = performance.now();
            try {
              return await fetch0(url, init);
            } finally {
              if (saving) window.__paste.save1 = performance.now();
            }
          };
        }
        const check = () => {
          const img = document.querySelectorAll('.editing img')[n];
          if (img && at.stored === undefined) at.stored = performance.now();
          if (img?.complete && img.naturalWidth > 0) {
            requestAnimationFrame(() => requestAnimationFrame(() => (at.shown = performance.now())));
            return;
          }
          requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }, before);
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
      const m = await app.waitFor(() => app.exec(() => (window.__paste.shown ? window.__paste : null)), { what: 'the pasted image shown', timeout: 60_000 });
      console.log(
        `[load ${loadavg()[0].toFixed(0)}] ${kind} 4000x3000, ${(bytes.length / 1e6).toFixed(1)} MB: shown ${round(m.shown - m.paste)} ms` +
          ` (stored ${round(m.stored - m.paste)} ms, then loaded and painted ${round(m.shown - m.stored)} ms);` +
          ` clipboard read ${round(m.read - m.paste)} ms, bytes to the host and written ${round(m.save1 - m.save0)} ms`,
      );
    }
  }
} finally {
  await context.done?.();
}
