/**
 * Keeping the source spelling of text the user did not change.
 *
 * The Markdown written back from an edited element has no escapes or character references ("*", "<b>", "&"), while
 * the source may spell the same text as "\*", "&lt;b&gt;", "&amp;" and break it over lines. When a session opens,
 * the element's Markdown (M0) is aligned with its source content, giving segments that pair a piece of M0 with the
 * source slice it came from. At commit the new Markdown (M1) is compared with M0: each segment that lies wholly in
 * an unchanged run is written as its original slice, everything else anew.
 */
import { decodeNamedCharacterReference } from 'decode-named-character-reference';
import { decodeNumericCharacterReference } from 'micromark-util-decode-numeric-character-reference';
import type { ContentWriter, NewTextWriter } from './markdown';

/** A piece of M0 with its source slice; `a`..`b` in M0, `p`..`q` in the source content. */
interface Segment {
  a: number;
  b: number;
  p: number;
  q: number;
}

/** The alignment of an element's Markdown with its source content. */
export interface SpellingMap {
  m0: string;
  source: string;
  segments: readonly Segment[];
}

interface Unit {
  length: number;
  /** What the unit reads as in the element's Markdown, besides its raw text. */
  decoded: string | null;
}

const ASCII_PUNCT = /[!-/:-@[-`{-~]/;
const ENTITY = /^&(?:#([0-9]{1,7});|#[xX]([0-9a-fA-F]{1,6});|([A-Za-z][A-Za-z0-9]{1,31});)/;
const HARD_BREAK = /^(?:\\| {2,})\r?\n[ \t>]*/;
const SOFT_BREAK = /^[ \t]*\r?\n[ \t>]*/;
const BR_TAG = /^<br\s*\/?>/i;

function entity(m: RegExpExecArray): string | null {
  if (m[1] !== undefined) return decodeNumericCharacterReference(m[1], 10);
  if (m[2] !== undefined) return decodeNumericCharacterReference(m[2], 16);
  const named = decodeNamedCharacterReference(m[3]);
  return named === false ? null : named;
}

/** The source unit at an offset: an escape, a character reference, a line break with its prefix, or one character. */
function unitAt(src: string, p: number): Unit {
  const c = src[p];
  if (c === '\\' && p + 1 < src.length && ASCII_PUNCT.test(src[p + 1])) return { length: 2, decoded: src[p + 1] };
  const rest = src.slice(p, p + 64);
  if (c === '&') {
    const m = ENTITY.exec(rest);
    if (m) return { length: m[0].length, decoded: entity(m) };
  }
  if (c === '\\' || c === ' ' || c === '\t' || c === '\r' || c === '\n') {
    const hard = c === '\\' || c === ' ' ? HARD_BREAK.exec(src.slice(p, p + 256)) : null;
    if (hard) return { length: hard[0].length, decoded: '\0' };
    const soft = SOFT_BREAK.exec(src.slice(p, p + 256));
    if (soft) return { length: soft[0].length, decoded: ' ' };
    if (c === '\t') return { length: 1, decoded: ' ' };
  }
  if (c === '<') {
    const m = BR_TAG.exec(rest);
    if (m) return { length: m[0].length, decoded: '\0' };
  }
  return { length: 1, decoded: null };
}

/** One aligned step at (i, p): the lengths taken in M0 and in the source, or null when they differ there. */
function step(m0: string, src: string, i: number, p: number): [number, number] | null {
  if (i >= m0.length || p >= src.length) return null;
  const unit = unitAt(src, p);
  if (unit.decoded !== null && unit.decoded !== '' && m0.startsWith(unit.decoded, i)) return [unit.decoded.length, unit.length];
  if (m0.startsWith(src.slice(p, p + unit.length), i)) return [unit.length, unit.length];
  if (unit.length > 1 && m0[i] === src[p]) return [1, 1];
  return null;
}

const LOOKAHEAD = 48;
const CONFIRM = 3;

/** Whether M0 and the source agree for a few steps from (i, p), or run out together. */
function agrees(m0: string, src: string, i: number, p: number): boolean {
  for (let k = 0; k < CONFIRM; k++) {
    if (i >= m0.length && p >= src.length) return true;
    const s = step(m0, src, i, p);
    if (!s) return false;
    i += s[0];
    p += s[1];
  }
  return true;
}

/**
 * Aligns an element's Markdown with its source content.
 * @param m0 the element's Markdown when the session opened (`blockToMarkdown`)
 * @param source the source of the block's content (without marker, heading run or underline)
 */
export function spellingMap(m0: string, source: string): SpellingMap {
  const raw: (Segment & { same: boolean })[] = [];
  let i = 0;
  let p = 0;
  while (i < m0.length && p < source.length) {
    const s = step(m0, source, i, p);
    if (s) {
      raw.push({ a: i, b: i + s[0], p, q: p + s[1], same: true });
      i += s[0];
      p += s[1];
      continue;
    }
    let found: [number, number] | null = null;
    for (let d = 1; d <= LOOKAHEAD && !found; d++) {
      for (let x = 0; x <= d; x++) {
        const ni = i + x;
        const np = p + d - x;
        if (ni > m0.length || np > source.length) continue;
        if ((ni < m0.length || np < source.length) && agrees(m0, source, ni, np)) {
          found = [ni, np];
          break;
        }
        if (ni === m0.length && np === source.length) {
          found = [ni, np];
          break;
        }
      }
    }
    const [ni, np] = found ?? [m0.length, source.length];
    raw.push({ a: i, b: ni, p, q: np, same: false });
    i = ni;
    p = np;
  }
  if (i < m0.length || p < source.length) raw.push({ a: i, b: m0.length, p, q: source.length, same: false });

  // A segment without Markdown of its own cannot be kept or dropped on its own: it goes with its neighbour.
  const segments: Segment[] = [];
  let carry = -1;
  for (const seg of raw) {
    if (seg.a === seg.b) {
      const last = segments[segments.length - 1];
      if (last) last.q = seg.q;
      else if (carry < 0) carry = seg.p;
      continue;
    }
    segments.push({ a: seg.a, b: seg.b, p: carry < 0 ? seg.p : carry, q: seg.q });
    carry = -1;
  }
  return { m0, source, segments };
}

/** Runs of M0 that stay in M1: [start in M0, start in M1, length]. */
type Kept = [number, number, number];

const MAX_EDIT_DISTANCE = 500;

/** The unchanged runs between two texts (Myers' shortest edit script); a change too large to trace is taken as a whole. */
export function unchangedRuns(a: string, b: string): Kept[] {
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const runs: Kept[] = [];
  if (head > 0) runs.push([0, 0, head]);
  const x = a.slice(head, a.length - tail);
  const y = b.slice(head, b.length - tail);
  if (x.length > 0 && y.length > 0) for (const [i, j, n] of middleRuns(x, y)) runs.push([i + head, j + head, n]);
  if (tail > 0) runs.push([a.length - tail, b.length - tail, tail]);
  return runs;
}

function middleRuns(a: string, b: string): Kept[] {
  const n = a.length;
  const m = b.length;
  const max = Math.min(n + m, MAX_EDIT_DISTANCE);
  const offset = max + 1;
  let v = new Int32Array(2 * max + 3);
  const trace: Int32Array[] = [];
  let done = -1;
  for (let d = 0; d <= max && done < 0; d++) {
    trace.push(v.slice());
    const next = v.slice();
    for (let k = -d; k <= d; k += 2) {
      let xx = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let yy = xx - k;
      while (xx < n && yy < m && a[xx] === b[yy]) {
        xx++;
        yy++;
      }
      next[offset + k] = xx;
      if (xx >= n && yy >= m) {
        done = d;
        break;
      }
    }
    v = next;
  }
  if (done < 0) return [];
  const runs: Kept[] = [];
  let xx = n;
  let yy = m;
  for (let d = done; d > 0; d--) {
    const prev = trace[d];
    const k = xx - yy;
    const down = k === -d || (k !== d && prev[offset + k - 1] < prev[offset + k + 1]);
    const pk = down ? k + 1 : k - 1;
    const px = prev[offset + pk];
    const py = px - pk;
    const sx = down ? px : px + 1;
    const sy = down ? py + 1 : py;
    if (xx > sx) runs.push([sx, sy, xx - sx]);
    xx = px;
    yy = py;
  }
  if (xx > 0) runs.push([0, 0, xx]);
  return runs.reverse();
}

/**
 * The new content with the source spelling of every unchanged segment kept.
 * @param m1 the element's Markdown at commit
 * @param write how the block writes changed Markdown (hard breaks, pipes)
 */
export function respell(map: SpellingMap, m1: string, write: NewTextWriter): string {
  if (m1 === map.m0) return map.source;
  const runs = unchangedRuns(map.m0, m1);
  const kept: { at: number; length: number; text: string }[] = [];
  let r = 0;
  for (const seg of map.segments) {
    while (r < runs.length && runs[r][0] + runs[r][2] <= seg.a) r++;
    const run = runs[r];
    if (!run || run[0] > seg.a || run[0] + run[2] < seg.b) continue;
    kept.push({ at: run[1] + (seg.a - run[0]), length: seg.b - seg.a, text: map.source.slice(seg.p, seg.q) });
  }
  let out = '';
  let at = 0;
  for (const k of kept) {
    out += write(m1.slice(at, k.at)) + k.text;
    at = k.at + k.length;
  }
  return out + write(m1.slice(at));
}

/** A content writer that keeps the spelling of the mapped source (for `blockSource`). */
export const keepingSpelling =
  (map: SpellingMap | null): ContentWriter =>
  (md, write) =>
    map ? respell(map, md, write) : write(md);

/**
 * The source of a block's content, the part its element's Markdown stands for.
 * @param tag the element's tag name
 * @param old the block's whole source
 * @returns the content's offset in `old` and its text
 */
export function contentSource(tag: string, old: string): { at: number; text: string } {
  if (tag === 'LI') {
    const run = /^(?:[-*+]|\d{1,9}[.)])[ \t]+\[[ xX]\][ \t]+|^(?:[-*+]|\d{1,9}[.)])[ \t]*/.exec(old)?.[0] ?? '';
    return { at: run.length, text: old.slice(run.length) };
  }
  if (/^H[1-6]$/.test(tag)) {
    const atx = /^#{1,6}(?:[ \t]+|$)/.exec(old);
    if (atx) {
      const body = old.slice(atx[0].length);
      const closing = /(?:^|[ \t]+)#+[ \t]*$/.exec(body);
      return { at: atx[0].length, text: closing ? body.slice(0, closing.index) : body.replace(/[ \t]+$/, '') };
    }
    const underline = /\r?\n[ \t>]*[=-]+[ \t]*$/.exec(old);
    return { at: 0, text: underline ? old.slice(0, underline.index) : old };
  }
  return { at: 0, text: old };
}
