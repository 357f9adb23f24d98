/**
 * Line differences between two texts, and the small text measures the change display builds on. Lines are cut at
 * every "\r\n", "\r" or "\n", so texts that differ only in their kind of line breaks have no differences.
 */

/**
 * One changed region: line indexes (from 0, over `splitLines`) in the old text (`aS`..`aE`) and the new text
 * (`bS`..`bE`), ends exclusive. Outside the hunks both texts are equal line for line; a hunk never has both sides empty.
 */
export interface Hunk {
  aS: number;
  aE: number;
  bS: number;
  bE: number;
}

/** Above this many table cells (changed old lines × changed new lines) the diff is one hunk over the whole middle. */
export const DIFF_CELL_LIMIT = 250_000;

const LINE_BREAK = /\r\n|\r|\n/;

/**
 * The lines of a text: a text without line breaks is one line, an empty text one empty line, and a final line
 * break yields a last empty line.
 */
export function splitLines(text: string): string[] {
  return text.split(LINE_BREAK);
}

/**
 * Where the lines of `splitLines` begin (UTF-16 offsets), starting with 0, followed by the text length plus one.
 * Entry i to entry i+1 covers line i with its line break; callers clamp the end to the text length.
 */
export function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) starts.push(i + 1);
    else if (c === 13) {
      if (text.charCodeAt(i + 1) === 10) i++;
      starts.push(i + 1);
    }
  }
  starts.push(text.length + 1);
  return starts;
}

/**
 * The hunks that turn the old text into the new one: common leading and trailing lines are set aside, the middle
 * is diffed by longest common subsequence, and a middle too large for that becomes one hunk.
 * @param oldText the earlier text (absent counts as empty)
 * @param newText the later text (absent counts as empty)
 * @returns the hunks in ascending order; empty when the lines are equal
 */
export function lineDiff(oldText: string | null | undefined, newText: string | null | undefined): Hunk[] {
  const a = splitLines(oldText ?? '');
  const b = splitLines(newText ?? '');
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p++;
  let s = 0;
  while (s < a.length - p && s < b.length - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
  const n = a.length - p - s;
  const m = b.length - p - s;
  if (n === 0 && m === 0) return [];
  if (n * m > DIFF_CELL_LIMIT) return [{ aS: p, aE: p + n, bS: p, bE: p + m }];

  // L[i][j]: longest common subsequence of a[p+i..] and b[p+j..] within the middle; filled from the end.
  const w = m + 1;
  const L = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      L[i * w + j] =
        a[p + i] === b[p + j] ? L[(i + 1) * w + j + 1] + 1 : Math.max(L[(i + 1) * w + j], L[i * w + j + 1]);
    }
  }

  const hunks: Hunk[] = [];
  let open: [number, number] | null = null;
  const close = (i: number, j: number) => {
    if (!open) return;
    hunks.push({ aS: p + open[0], aE: p + i, bS: p + open[1], bE: p + j });
    open = null;
  };
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[p + i] === b[p + j]) {
      close(i, j);
      i++;
      j++;
      continue;
    }
    open ??= [i, j];
    // Ties drop a line of the old text first.
    if (L[(i + 1) * w + j] >= L[i * w + j + 1]) i++;
    else j++;
  }
  if (i < n || j < m) {
    open ??= [i, j];
    close(n, m);
  } else close(i, j);
  return hunks;
}

/**
 * The number of separate change places: hunks separated in the new text only by blank lines count as one.
 * @param hunks the hunks of a diff, in order
 * @param newText the diff's new text
 */
export function countChangeSpots(hunks: readonly Hunk[], newText: string): number {
  const lines = splitLines(newText);
  let spots = 0;
  let maxEnd: number | null = null;
  for (const hunk of hunks) {
    let separate = maxEnd === null;
    for (let k = maxEnd ?? 0; !separate && k < hunk.bS; k++) separate = /\S/.test(lines[k] ?? '');
    if (separate) spots++;
    maxEnd = maxEnd === null ? hunk.bE : Math.max(maxEnd, hunk.bE);
  }
  return spots;
}

/**
 * The part of the new text that differs from the old: [length of the common prefix, new length minus the common
 * suffix), the suffix never overlapping the prefix in either text.
 */
export function changedSpan(oldText: string, newText: string): [number, number] {
  const limit = Math.min(oldText.length, newText.length);
  let start = 0;
  while (start < limit && oldText.charCodeAt(start) === newText.charCodeAt(start)) start++;
  let suffix = 0;
  while (
    suffix < limit - start &&
    oldText.charCodeAt(oldText.length - 1 - suffix) === newText.charCodeAt(newText.length - 1 - suffix)
  ) {
    suffix++;
  }
  return [start, newText.length - suffix];
}
