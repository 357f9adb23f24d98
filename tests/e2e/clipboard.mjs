// The X clipboard as another program holds it, for the paste tests and the paste benchmark.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

/** A PNG of one colour (ImageMagick). */
export function solidPng(width, height, colour = '#4a90d9') {
  const r = spawnSync('convert', ['-size', `${width}x${height}`, `xc:${colour}`, 'png:-'], { maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`convert failed: ${r.stderr}`);
  return r.stdout;
}

/** Makes a program other than the app own the X clipboard with a PNG; it serves it until another owner takes over. */
export function clipboardPng(app, bytes) {
  const file = path.join(app.dirs.root, `clip-${Date.now()}-${Math.random().toString(16).slice(2)}.png`);
  fs.writeFileSync(file, bytes);
  spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', file], { env: app.env, stdio: 'ignore' });
  // The owner is in place once the clipboard offers the image.
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    const r = spawnSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { env: app.env, encoding: 'utf8', timeout: 5000 });
    if (r.stdout?.includes('image/png')) {
      // Another owner of the same image type may still answer: wait for this file's bytes.
      const got = spawnSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o'], { env: app.env, timeout: 5000, maxBuffer: 1 << 28 });
      if (got.stdout && Buffer.compare(got.stdout, bytes) === 0) return;
    }
    spawnSync('sleep', ['0.05']);
  }
  throw new Error('xclip did not take the clipboard');
}
