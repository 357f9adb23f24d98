// Benchmark of reading added font files: a real TrueType file, the same file as WOFF with compressed tables, and
// hostile files (a deflate bomb in the name table, a directory claiming 65535 tables). Prints the time per read and
// the memory growth of the bomb, which the inflation cap keeps near a megabyte. Run with `node scripts/bench-fonts.mjs`.
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { deflateSync, inflateSync } from 'node:zlib';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const out = join(root, '.bench-fonts');
const { build } = await import('vite');
await build({
  configFile: false,
  root,
  logLevel: 'warn',
  build: { ssr: join(root, 'src/settings/fonts/fontInfo.ts'), outDir: out, emptyOutDir: true, minify: false },
});
const { fontInfoFromBytes } = await import(pathToFileURL(join(out, 'fontInfo.js')).href);
rmSync(out, { recursive: true, force: true });

const u16 = (v, n) => v.getUint16(n);
const u32 = (v, n) => v.getUint32(n);

/** The sfnt file as WOFF 1.0, every table deflated where that helps. */
function toWoff(sfnt) {
  const v = new DataView(sfnt.buffer, sfnt.byteOffset, sfnt.byteLength);
  const count = u16(v, 4);
  const tables = [];
  for (let i = 0; i < count; i++) {
    const at = 12 + 16 * i;
    const raw = sfnt.subarray(u32(v, at + 8), u32(v, at + 8) + u32(v, at + 12));
    const packed = deflateSync(raw);
    tables.push({ tag: sfnt.subarray(at, at + 4), raw, data: packed.length < raw.length ? packed : raw });
  }
  return woff(tables);
}

function woff(tables) {
  let offset = 44 + 20 * tables.length;
  const size = offset + tables.reduce((n, t) => n + t.data.length, 0);
  const file = new Uint8Array(size);
  const v = new DataView(file.buffer);
  file.set([0x77, 0x4f, 0x46, 0x46]);
  v.setUint16(12, tables.length);
  tables.forEach((t, i) => {
    const at = 44 + 20 * i;
    file.set(t.tag, at);
    v.setUint32(at + 4, offset);
    v.setUint32(at + 8, t.data.length);
    v.setUint32(at + 12, t.origLength ?? t.raw.length);
    file.set(t.data, offset);
    offset += t.data.length;
  });
  return file;
}

const dejavuPath = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';
if (!existsSync(dejavuPath)) throw new Error(`${dejavuPath} is missing (Debian package fonts-dejavu-core)`);
const dejavu = new Uint8Array(readFileSync(dejavuPath));
const bombSize = 256 * 1024 * 1024;
const bomb = woff([{ tag: new TextEncoder().encode('name'), data: deflateSync(Buffer.alloc(bombSize)), origLength: bombSize }]);
const many = new Uint8Array(64);
many.set([0, 1, 0, 0, 0xff, 0xff]);

const cases = [
  ['DejaVu Sans Bold (TrueType)', dejavu, 50],
  ['DejaVu Sans Bold (WOFF)', toWoff(dejavu), 50],
  ['name table bomb (256 MiB)', bomb, 5],
  ['65535 tables in 64 bytes', many, 50],
];

console.log(`Node ${process.version}, ${cpus().length} cores, load average ${loadavg()[0].toFixed(1)}.`);
console.log('file                              bytes     ms/read   rss growth MB   result');
for (const [name, bytes, runs] of cases) {
  globalThis.gc?.();
  const rss = process.memoryUsage().rss;
  let result;
  const t0 = performance.now();
  for (let i = 0; i < runs; i++) result = await fontInfoFromBytes(bytes, 'stored.ttf');
  const ms = (performance.now() - t0) / runs;
  const grown = (process.memoryUsage().rss - rss) / 1024 / 1024;
  console.log(
    `${name.padEnd(30)}${String(bytes.length).padStart(9)}${ms.toFixed(2).padStart(12)}${grown.toFixed(1).padStart(16)}   ${JSON.stringify(result)}`,
  );
}

// For scale: what inflating the bomb's table whole would cost without the cap.
{
  const t0 = performance.now();
  const whole = inflateSync(bomb.subarray(64));
  console.log(`without the cap the bomb's name table inflates to ${whole.length / 1024 / 1024} MiB in ${(performance.now() - t0).toFixed(0)} ms`);
}
