/**
 * Error reports of the main page: the report record and how it is built from a thrown value or from the host's
 * crash record, with paths scrubbed out and a fingerprint that tells the same error again; and the page's list of
 * reports waiting for the user's decision. Nothing here talks to the host.
 */

export type ReportKind = 'webview_unhandled' | 'host_panic';

/** One error report as the page shows it and hands it to `error_send`. Built only by `errorReport`. */
export interface ErrorReport {
  kind: ReportKind;
  /** What the dialog shows as the type: the error's name, else the kind. */
  name: string;
  /** Scrubbed, at most `MAX_MESSAGE_UNITS` UTF-16 units, never empty. */
  message: string;
  /** Scrubbed stack or crash location, at most `MAX_LOCATION_UNITS` units, possibly empty. */
  location: string;
  /** ISO time text. */
  occurredAt: string;
  /** 16 lowercase hexadecimal digits. */
  fingerprint: string;
  /** How often this fingerprint was captured while the report waited. */
  count: number;
  /** Built from the host's crash record of the previous run. */
  crash?: true;
}

export const MAX_MESSAGE_UNITS = 2000;
export const MAX_LOCATION_UNITS = 4000;
export const MAX_PENDING_REPORTS = 5;
/**
 * Only this much of a message or location is scrubbed: the report keeps a few thousand units anyway, and a
 * megabyte message arriving a thousand times a second must not stall the page.
 */
export const SCRUB_WINDOW_UNITS = 32 * 1024;

// --- text helpers -------------------------------------------------------------------------------------------------

/** Any value as text; null and undefined give "", and a value that refuses to become text gives "" too. */
export function textOf(value: unknown): string {
  if (value === null || value === undefined) return '';
  try {
    return String(value);
  } catch {
    return '';
  }
}

/** A member of a value that may be hostile (a throwing getter, a revoked proxy): undefined when reading fails. */
function member(value: object, key: string): unknown {
  try {
    return (value as Record<string, unknown>)[key];
  } catch {
    return undefined;
  }
}

/** The first `n` UTF-16 units of a text, one less when the cut would split a surrogate pair. */
export function sliceUnits(text: string, n: number): string {
  if (text.length <= n) return text;
  const last = text.charCodeAt(n - 1);
  return text.slice(0, n > 0 && last >= 0xd800 && last <= 0xdbff ? n - 1 : n);
}

/** `sliceUnits`, and any lone surrogate left becomes U+FFFD, so that what goes to the host is well-formed. */
export const cutUnits = (text: string, n: number): string => sliceUnits(text, n).replace(/\p{Cs}/gu, '\uFFFD');

// --- path scrubbing -----------------------------------------------------------------------------------------------

// The host's patterns, in its order. JavaScript has no possessive quantifiers; the greedy ones here match the same
// texts because nothing after them can fail (each pattern ends with what may match empty), and the character
// classes keep the parts apart so that no search backtracks over more than one word. JavaScript's \s differs from
// the host's (it counts U+FEFF, not U+0085): the shared vectors carry both results.
const URL_CH = String.raw`[^\s"'<>)\]]`;
const URL_PLAIN = String.raw`[^\s"'<>)\]\\/]`;
const DRIVE_CH = String.raw`[^\s"'<>|)\]:]`;
const DRIVE_PLAIN = String.raw`[^\s"'<>|)\]:\\/]`;
const UNIX_CH = String.raw`[^\s"'<>()\[\]:]`;
const UNIX_PLAIN = String.raw`[^\s"'<>()\[\]:\\/]`;
const UNIX_SEGMENT = String.raw`[^\s"'<>()\[\]:/]`;

/**
 * A path goes on across a single space while the next word holds a separator or looks like a file name with an
 * extension ("C:\My Docs\my plan.md").
 */
const spaced = (word: string, plain: string) =>
  String.raw`(?: (?=${plain}*[\\/]|${word}+?\.[A-Za-z][A-Za-z0-9]{0,9}(?!${word}))${word}+)*`;

const SCRUB_PATTERNS: readonly [RegExp, string][] = [
  [new RegExp(String.raw`file://${URL_CH}*${spaced(URL_CH, URL_PLAIN)}`, 'g'), '<path>'],
  [new RegExp(String.raw`(^|[^A-Za-z0-9])([A-Za-z]:[\\/]${DRIVE_CH}*${spaced(DRIVE_CH, DRIVE_PLAIN)})`, 'g'), '$1<path>'],
  [
    new RegExp(
      String.raw`(^|[\s"'(\[])((?:\\\\|//)${DRIVE_PLAIN}+[\\/]${DRIVE_PLAIN}+${DRIVE_CH}*${spaced(DRIVE_CH, DRIVE_PLAIN)})`,
      'g',
    ),
    '$1<path>',
  ],
  [
    new RegExp(
      String.raw`(^|[\s"'(\[])(/(?:Users|home)(?:/${UNIX_CH}*${spaced(UNIX_CH, UNIX_PLAIN)})?|/${UNIX_SEGMENT}+(?:/${UNIX_SEGMENT}*)+)`,
      'gm',
    ),
    '$1<path>',
  ],
];

/**
 * Replaces file URLs, drive paths, network paths and absolute Unix paths (also with spaces in them) by "<path>".
 * @param value any value, turned into text (null or missing: empty)
 * @returns the scrubbed text
 */
export function scrubPaths(value: unknown): string {
  let text = textOf(value);
  for (const [pattern, replacement] of SCRUB_PATTERNS) text = text.replace(pattern, replacement);
  return text;
}

// --- fingerprint and time -----------------------------------------------------------------------------------------

const utf8 = new TextEncoder();

/**
 * 64-bit FNV-1a over kind, LF, message, LF and the location's first line, as UTF-8 (a lone surrogate counts as
 * U+FFFD). A CR before the line feed stays part of the line.
 * @returns 16 lowercase hexadecimal digits
 */
export function errorFingerprint(kind: unknown, message: unknown, location: unknown): string {
  const where = textOf(location);
  const lf = where.indexOf('\n');
  const bytes = utf8.encode(`${textOf(kind)}\n${textOf(message)}\n${lf < 0 ? where : where.slice(0, lf)}`);
  // The hash in two 32-bit halves; the prime is 2^40 + 0x1b3.
  let hi = 0xcbf29ce4;
  let lo = 0x84222325;
  for (const byte of bytes) {
    const x = (lo ^ byte) >>> 0;
    const low = x * 0x1b3;
    lo = low >>> 0;
    hi = (hi * 0x1b3 + Math.floor(low / 0x1_0000_0000) + ((x << 8) >>> 0)) >>> 0;
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}

/** The current UTC time as YYYY-MM-DDTHH:MM:SSZ. */
export function isoNow(): string {
  return new Date().toISOString().replace(/\.\d+Z$/, 'Z');
}

/**
 * A report time for people: the date and time as YYYY-MM-DD HH:MM (24-hour clock) when the text is a date, else the
 * text.
 * @param text an ISO time text
 * @param timeZone an IANA zone name (default: the computer's)
 */
export function formatReportTime(text: string, timeZone?: string): string {
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return text;
  const format = new Intl.DateTimeFormat('en-US', {
    timeZone,
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  });
  const part = Object.fromEntries(format.formatToParts(at).map((p) => [p.type, p.value]));
  return `${part.year}-${part.month}-${part.day} ${part.hour}:${part.minute}`;
}

// --- building reports ---------------------------------------------------------------------------------------------

/** Scrubs the window of a text that can reach the report, then cuts it. */
const scrubbedCut = (text: string, n: number) => cutUnits(scrubPaths(cutUnits(text, SCRUB_WINDOW_UNITS)), n);

/**
 * Builds a report: paths scrubbed, texts cut, the fingerprint computed over what is sent.
 * @param occurredAt the time of the error (default: now)
 */
export function errorReport(kind: ReportKind, name: unknown, message: unknown, location: unknown, occurredAt?: unknown): ErrorReport {
  const rawMessage = textOf(message);
  const msg = scrubbedCut(rawMessage === '' ? 'error' : rawMessage, MAX_MESSAGE_UNITS);
  const where = scrubbedCut(textOf(location), MAX_LOCATION_UNITS);
  const label = cutUnits(textOf(name), MAX_MESSAGE_UNITS);
  const at = textOf(occurredAt);
  return {
    kind,
    name: label === '' ? kind : label,
    message: msg,
    location: where,
    occurredAt: at === '' ? isoNow() : at,
    fingerprint: errorFingerprint(kind, msg, where),
    count: 1,
  };
}

/**
 * The report of a thrown value or rejection reason: an error's name, message and stack; any other value as text.
 * @param fallback the message when the value gives none (an "error" event's own message)
 */
export function reportFromError(kind: ReportKind, value: unknown, fallback?: unknown): ErrorReport {
  const err = typeof value === 'object' && value !== null ? value : null;
  const rawName = err ? member(err, 'name') : undefined;
  const errName = typeof rawName === 'string' ? sliceUnits(rawName, MAX_MESSAGE_UNITS) : '';
  const text = err ? textOf(member(err, 'message')) : textOf(value);
  const prefix = errName !== '' && !text.startsWith(errName) ? `${errName}: ` : '';
  // Cut before joining: joining a megabyte text and then cutting it copies the whole text.
  const message = prefix + sliceUnits(text === '' ? textOf(fallback) : text, SCRUB_WINDOW_UNITS);
  const stack = err ? member(err, 'stack') : undefined;
  return errorReport(kind, errName, message, typeof stack === 'string' ? stack : '');
}

/**
 * The report of the host's crash record (the text `crash_take` answered).
 * @returns the report with `crash` set, or null when the record is not JSON or has no text message
 */
export function reportFromCrash(text: unknown): ErrorReport | null {
  let record: unknown;
  try {
    record = JSON.parse(textOf(text));
  } catch {
    return null;
  }
  if (!record || typeof record !== 'object') return null;
  const { message, location, occurred_at: occurredAt } = record as Record<string, unknown>;
  if (typeof message !== 'string') return null;
  const str = (v: unknown) => (typeof v === 'string' ? v : '');
  return { ...errorReport('host_panic', '', message, str(location), str(occurredAt)), crash: true };
}

// --- the waiting list ---------------------------------------------------------------------------------------------

/** The page's reports: those waiting for a decision, oldest first, and the fingerprints already decided. */
export interface ReportBook {
  pending: ErrorReport[];
  decided: Set<string>;
}

export const newReportBook = (): ReportBook => ({ pending: [], decided: new Set() });

/** What a capture did: sent at once, added to the list, counted on a waiting report, or nothing. */
export type CaptureOutcome = { kind: 'send'; report: ErrorReport } | { kind: 'added' | 'counted' | 'ignored' };

/**
 * Takes a new report into the book. A decided fingerprint is ignored; with `autoError` the report is decided and
 * goes out at once; a waiting report of the same fingerprint counts it; beyond five waiting reports it is dropped.
 * `pending` is replaced by a new list when a report is added; a count grows on the waiting record itself.
 */
export function captureReport(book: ReportBook, report: ErrorReport | null, autoError: boolean): CaptureOutcome {
  if (!report || book.decided.has(report.fingerprint)) return { kind: 'ignored' };
  if (autoError) {
    book.decided.add(report.fingerprint);
    return { kind: 'send', report };
  }
  const same = book.pending.find((r) => r.fingerprint === report.fingerprint);
  if (same) {
    same.count += 1;
    return { kind: 'counted' };
  }
  if (book.pending.length >= MAX_PENDING_REPORTS) return { kind: 'ignored' };
  book.pending = [...book.pending, report];
  return { kind: 'added' };
}

/**
 * Decides the first waiting report: its fingerprint is never offered again in this page.
 * @returns the report to send (when `send`), else null
 */
export function decideFirst(book: ReportBook, send: boolean): ErrorReport | null {
  const [first, ...rest] = book.pending;
  if (!first) return null;
  book.decided.add(first.fingerprint);
  book.pending = rest;
  return send ? first : null;
}
