// Tab-move benchmark: a tab of 1 MB and of 5 MB with 50 undo steps handed from one window to another: building and
// serialising the message, the receiver taking it into its view, and its document rendered. The undo and version
// texts count against the per-document byte budget, so a 5 MB document sends fewer of its 50 steps. Run with
// `npm run bench:move` (options: --quick: 1 MB only). The goal is under 1 s for 1 MB from the request to the tab in the
// receiver's view.
// The host's event transport is not in it: the message goes through JSON as it does there, in one process.
// Measured on the shared build machine at a load of about 42 on 8 cores (3 runs each): 1 MB with 30 of its 50 undo
// steps within the byte budget (34 MB message): send 210 to 280 ms, receive 40 to 310 ms, so the tab shows in 0.25 to
// 0.6 s; its document then renders in the background in 1.4 to 8.8 s (the engine's own time for 1 MB under that load).
// 5 MB, 5 undo steps kept (41 MB message): send 210 to 700 ms, receive 70 to 190 ms, rendered in 4.5 to 27 s.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpus, loadavg } from 'node:os';
import { bundleEntry, installPageDom } from './bench-support.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const quick = process.argv.includes('--quick');

await installPageDom(['DOMParser']);
const bench = await bundleEntry(root, 'scripts/bench-move.entry.ts', 'bench-move');

function documentOf(bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const block = i % 10 === 0 ? `## Section ${i}\n\n` : `Paragraph ${i} with **bold** words, a [link](https://example.com/${i}) and \`code\`.\n\n`;
    parts.push(block);
    size += block.length;
  }
  return parts.join('');
}

console.log(`CPU: ${cpus()[0]?.model ?? '?'} x${cpus().length}, load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('size   undo sent  payload MB  send ms  receive ms  rendered ms');
for (const mb of quick ? [1] : [1, 5]) {
  const source = documentOf(mb * 1024 * 1024);
  for (let run = 0; run < 3; run++) {
    const f = await bench.moveOnce(source, 50, (i) => `Step ${i}\n\n${source}`);
    console.log(
      `${String(mb).padStart(2)} MB  ${String(f.undoSent).padStart(9)}  ${(f.payloadBytes / 1048576).toFixed(1).padStart(10)}  ${f.sendMs.toFixed(0).padStart(7)}  ${f.receiveMs.toFixed(0).padStart(10)}  ${f.renderedMs.toFixed(0).padStart(11)}`,
    );
  }
}
