/**
 * Stable identities of diagrams and the stored frame sizes kept under them: a diagram finds its size by its hash,
 * or, after its text changed, by its position among the document's diagrams.
 */
import type { ChartFrame } from '../contexts';

/**
 * The identity of a diagram: 32-bit FNV-1a over the UTF-16 units of info, a line feed and code.
 * @returns 8 lower-case hexadecimal digits
 */
export function chartHash(info: string | null | undefined, code: string | null | undefined): string {
  const text = `${info ?? ''}\n${code ?? ''}`;
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

const fenceOpen = /^([ \t]*)(`{3,}|~{3,})[ \t]*([^\s`]*)(.*)$/;

/**
 * The hashes of the mermaid fences of a source, in document order. Lines end at line feeds (a carriage return
 * before one is dropped), so a CRLF file hashes as its LF twin; unclosed fences count nothing.
 */
export function chartHashes(source: string): string[] {
  const hashes: string[] = [];
  let open: { char: string; len: number; indent: number; mermaid: boolean; info: string; lines: string[] } | null =
    null;
  for (const raw of source.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (!open) {
      const m = fenceOpen.exec(line);
      if (!m) continue;
      open = {
        char: m[2][0],
        len: m[2].length,
        indent: m[1].length,
        mermaid: m[3] === 'mermaid',
        info: m[4].trim(),
        lines: [],
      };
      continue;
    }
    const close = /^[ \t]*(`+|~+)[ \t]*$/.exec(line);
    if (close && close[1][0] === open.char && close[1].length >= open.len) {
      if (open.mermaid) hashes.push(chartHash(open.info, open.lines.join('\n')));
      open = null;
      continue;
    }
    let cut = 0;
    while (cut < open.indent && (line[cut] === ' ' || line[cut] === '\t')) cut++;
    open.lines.push(line.slice(cut));
  }
  return hashes;
}

/** A stored frame with the key it was found under. */
export type FoundFrame = ChartFrame & { key: string };

/**
 * The stored frame of a diagram: the entry under its hash, else the first entry at its index whose key belongs
 * to no diagram of the document any more (the same diagram before an edit).
 */
export function findChartFrame(
  charts: Record<string, ChartFrame> | null | undefined,
  hash: string,
  index: number,
  hashes: readonly string[],
): FoundFrame | null {
  if (!charts) return null;
  const own = charts[hash];
  if (own) return { ...own, key: hash };
  for (const [key, entry] of Object.entries(charts)) {
    if (entry && entry.i === index && !hashes.includes(key)) return { ...entry, key };
  }
  return null;
}

/**
 * The document's `charts` after a frame was resized or reset.
 * @param charts the stored frames (not changed)
 * @param replace the key found by position, removed when it differs from hash
 * @returns the new map, or undefined when no frame remains
 */
export function updateCharts(
  charts: Record<string, ChartFrame> | null | undefined,
  hash: string,
  index: number,
  frame: { w: number; h: number } | null,
  replace: string | null | undefined,
): Record<string, ChartFrame> | undefined {
  const next: Record<string, ChartFrame> = { ...(charts ?? {}) };
  if (replace && replace !== hash) delete next[replace];
  if (frame) next[hash] = { i: index, w: frame.w, h: frame.h };
  else delete next[hash];
  return Object.keys(next).length ? next : undefined;
}
