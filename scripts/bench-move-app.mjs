// Tab-move benchmark in the real app: the `tab-move` message of a 1 MB and a 5 MB document with the undo texts the
// byte budget keeps of 50 steps (30 and 5, see bench-move.mjs) sent from one main window's page through the host to a
// second window, until the tab shows in the second window's bar. Times come from the system clock both pages share.
// Run: node scripts/bench-move-app.mjs [--runs=N]   (needs the built program: scripts/setup.sh)
// Measured on the shared build machine at a load of about 30 on 8 cores (3 runs each): 1 MB with 30 undo texts (a
// 34 MB message) shown after 2.1 to 2.8 s, of which posting it to the host took 1.5 to 2.3 s; 5 MB with 5 undo texts
// (41 MB) after 1.9 to 2.7 s (posting 1.5 to 2.1 s). The host's passing of the whole message dominates: the goal of
// under 1 s for 1 MB is met by the pages (bench-move.mjs) but not yet end to end with a full undo history.
import { loadavg } from 'node:os';
import { launch, answeredProfile } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv.find((a) => a.startsWith('--runs='))?.slice(7) ?? '3');
const context = { name: 'bench-move-app', after: (fn) => (context.done = fn) };
const app = await launch(context, { timeout: 120_000, files: { 'seed.md': '# Seed\n' }, prepare: answeredProfile() });
try {
  const main = await app.window('index.html');
  await app.invoke('open_new_window');
  const second = await app.windowByLabel('main-2');
  await app.waitFor(() => app.exec(() => document.querySelectorAll('[data-view-col]').length === 1), { what: 'the second window drawn' });
  await app.exec(() => {
    window.__arrived = {};
    const look = () => {
      for (const el of document.querySelectorAll('[role="tab"]')) {
        const label = el.getAttribute('aria-label');
        if (!(label in window.__arrived)) window.__arrived[label] = Date.now();
      }
    };
    new MutationObserver(look).observe(document, { subtree: true, childList: true });
  });
  console.log(`load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log('size  undo  message MB  posted ms  shown ms');
  for (const [mb, undo] of [[1, 30], [5, 5]]) {
    for (let run = 0; run < runs; run++) {
      const path = `/bench/move-${mb}-${run}.md`;
      await app.driver.switchTo().window(main);
      const sent = await app.execAsync(
        async (size, steps, file) => {
          const block = 'Paragraph with **bold** words, a [link](https://example.com) and `code`.\n\n';
          const source = block.repeat(Math.ceil((size * 1048576) / block.length));
          const payload = {
            from: 'main',
            viewId: null,
            toIndex: 0,
            tab: { path: file, name: file.split('/').pop(), source, saved: source, dirty: true, mtime: null, locked: false },
            versions: [{ t: Date.now(), source, origin: 'open', hunks: null, spots: 0 }],
            hist: { undo: Array.from({ length: steps }, (_, i) => `Step ${i}\n\n${source}`), redo: [] },
            collapsed: [],
            scroll: 0,
          };
          const body = JSON.stringify({ target: 'main-2', event: 'tab-move', payload });
          const t0 = Date.now();
          const res = await fetch('ipc://localhost/shell/event.emit_to', { method: 'POST', body });
          if (!res.ok) throw new Error(await res.text());
          return { t0, posted: Date.now() - t0, bytes: body.length };
        },
        mb,
        undo,
        path,
      );
      await app.driver.switchTo().window(second);
      const at = await app.waitFor(() => app.exec((p) => window.__arrived[p] ?? null, path), { timeout: 120_000, what: `the tab ${path}` });
      console.log(
        `${String(mb).padStart(2)} MB ${String(undo).padStart(5)} ${(sent.bytes / 1048576).toFixed(1).padStart(11)} ${String(sent.posted).padStart(10)} ${String(at - sent.t0).padStart(9)}`,
      );
    }
  }
} finally {
  await context.done?.();
}
