import { afterEach, describe, expect, it, vi } from 'vitest';
import fingerprintVectors from '../../tests/vectors/fingerprints.json';
import scrubVectors from '../../tests/vectors/scrub-paths.json';
import {
  captureReport,
  decideFirst,
  errorFingerprint,
  errorReport,
  formatReportTime,
  isoNow,
  MAX_MESSAGE_UNITS,
  newReportBook,
  reportFromCrash,
  reportFromError,
  scrubPaths,
  type ErrorReport,
} from './reports';

describe('scrubPaths', () => {
  it.each(scrubVectors.rows.map((r) => [r.text, 'page' in r ? r.page : r.host]))('shared row %j', (text, expected) => {
    expect(scrubPaths(text)).toBe(expected);
  });

  it.each([
    [null, ''],
    [undefined, ''],
    [42, '42'],
    // A line also starts after a lone CR and after the Unicode line separators.
    ['x\r/usr/lib/a', 'x\r<path>'],
    ['x\u2028/usr/lib/a', 'x\u2028<path>'],
  ])('%j gives %j', (value, expected) => {
    expect(scrubPaths(value)).toBe(expected);
  });
});

describe('errorFingerprint', () => {
  it.each(fingerprintVectors.rows.map((r) => [r.note, r, 'page' in r ? r.page : r.fingerprint] as const))(
    'shared row: %s',
    (_, row, expected) => {
      expect(errorFingerprint(row.kind, row.message, row.location)).toBe(expected);
    },
  );

  it('hashes a lone surrogate as U+FFFD', () => {
    expect(errorFingerprint('E', 'a\ud800', '')).toBe(errorFingerprint('E', 'a\ufffd', ''));
  });
});

describe('report builders', () => {
  const hostile = {
    toString() {
      throw new Error('no text');
    },
  };
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  const trap = new Proxy({}, {
    get() {
      throw new Error('trap');
    },
  });
  const typeError = Object.assign(new TypeError('x is undefined'), { stack: 'at f (/home/me/My Notes/app.js:1:2)' });

  it.each<[string, unknown, unknown, Partial<ErrorReport>]>([
    ['a TypeError', typeError, undefined, { name: 'TypeError', message: 'TypeError: x is undefined', location: 'at f (<path>:1:2)' }],
    ['a message that starts with the name', new Error('Error: twice'), undefined, { name: 'Error', message: 'Error: twice' }],
    ['a thrown string', 'boom', undefined, { name: 'webview_unhandled', message: 'boom', location: '' }],
    ['no reason', undefined, undefined, { name: 'webview_unhandled', message: 'error', location: '' }],
    ['an object without message takes the event message', {}, 'Script error.', { message: 'Script error.' }],
    ['a named error without message takes it too', { name: 'RangeError' }, 'bad', { name: 'RangeError', message: 'RangeError: bad' }],
    ['an object whose toString throws', hostile, undefined, { message: 'error' }],
    ['a message whose toString throws', { message: hostile }, undefined, { message: 'error' }],
    ['a circular object as message', { message: circular }, undefined, { message: '[object Object]' }],
    ['a proxy that throws on every read', trap, 'fallback', { name: 'webview_unhandled', message: 'fallback' }],
    ['a Symbol', Symbol('s'), undefined, { message: 'Symbol(s)' }],
    ['a path in the message', 'open C:\\My Docs\\my plan.md failed', undefined, { message: 'open <path> failed' }],
  ])('%s', (_, value, fallback, expected) => {
    const report = reportFromError('webview_unhandled', value, fallback);
    expect(report).toMatchObject({ kind: 'webview_unhandled', count: 1, ...expected });
    expect(report.fingerprint).toBe(errorFingerprint(report.kind, report.message, report.location));
    expect(report.occurredAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  });

  it.each<[string, string, string]>([
    ['a megabyte message keeps its first units', 'a'.repeat(1 << 20), 'a'.repeat(MAX_MESSAGE_UNITS)],
    ['a cut never splits an emoji', 'a'.repeat(MAX_MESSAGE_UNITS - 1) + '\u{1F600}tail', 'a'.repeat(MAX_MESSAGE_UNITS - 1)],
    ['a lone surrogate becomes U+FFFD', 'a\udc00b\ud800', 'a\ufffdb\ufffd'],
    ['a path is scrubbed before the cut', '/home/me/' + 'x'.repeat(5000) + ' done', '<path> done'],
  ])('%s', (_, message, expected) => {
    expect(errorReport('webview_unhandled', '', message, '').message).toBe(expected);
  });

  it.each<[string, unknown, Partial<ErrorReport> | null]>([
    ['not JSON', 'boom', null],
    ['null', 'null', null],
    ['0', '0', null],
    ['the empty string', '""', null],
    ['a message that is not text', '{"message":5}', null],
    ['no text at all', null, null],
    [
      'a valid record',
      '{"kind":"host_panic","location":"/home/me/src/x.cc:1:2","message":"boom","occurred_at":"2026-12-12T00:00:00Z"}',
      { kind: 'host_panic', name: 'host_panic', message: 'boom', location: '<path>:1:2', occurredAt: '2026-12-12T00:00:00Z', crash: true },
    ],
    ['a record without location or time', '{"message":"boom"}', { message: 'boom', location: '', crash: true }],
  ])('crash record: %s', (_, text, expected) => {
    const report = reportFromCrash(text);
    if (expected === null) expect(report).toBeNull();
    else expect(report).toMatchObject(expected);
  });
});

describe('the waiting list', () => {
  const report = (n: number) => errorReport('webview_unhandled', '', `error ${n}`, '');

  it('counts one error captured ten times on one waiting report', () => {
    const book = newReportBook();
    const outcomes = Array.from({ length: 10 }, () => captureReport(book, report(1), false).kind);
    expect(outcomes).toEqual(['added', ...Array(9).fill('counted')]);
    expect(book.pending.map((r) => r.count)).toEqual([10]);
  });

  it('keeps five different errors, drops the sixth, and takes a seventh after a decision', () => {
    const book = newReportBook();
    for (let n = 1; n <= 6; n++) captureReport(book, report(n), false);
    expect(book.pending.map((r) => r.message)).toEqual(['error 1', 'error 2', 'error 3', 'error 4', 'error 5']);
    expect(decideFirst(book, true)?.message).toBe('error 1');
    expect(captureReport(book, report(7), false).kind).toBe('added');
    expect(book.pending.map((r) => r.message)).toEqual(['error 2', 'error 3', 'error 4', 'error 5', 'error 7']);
  });

  it('never offers a declined fingerprint again', () => {
    const book = newReportBook();
    captureReport(book, report(1), false);
    expect(decideFirst(book, false)).toBeNull();
    expect(captureReport(book, report(1), false).kind).toBe('ignored');
    expect(captureReport(book, report(1), true).kind).toBe('ignored');
    expect(book.pending).toEqual([]);
  });

  it('sends at once with autoError, once per fingerprint, while waiting reports stay', () => {
    const book = newReportBook();
    captureReport(book, report(1), false);
    const outcomes = [report(2), report(2), report(3)].map((r) => captureReport(book, r, true));
    expect(outcomes.map((o) => (o.kind === 'send' ? o.report.message : o.kind))).toEqual(['error 2', 'ignored', 'error 3']);
    expect(book.pending.map((r) => r.message)).toEqual(['error 1']);
  });

  it('ignores a missing report and a decision on an empty list', () => {
    const book = newReportBook();
    expect(captureReport(book, null, false).kind).toBe('ignored');
    expect(decideFirst(book, true)).toBeNull();
  });
});

describe('report times', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['2024-05-01T10:00:00Z', '2024-05-01 12:00'],
    ['2024-12-31T23:05:00Z', '2025-01-01 01:05'],
    ['2024-05-01T22:00:00Z', '2024-05-02 00:00'],
    ['later', 'later'],
    ['', ''],
  ])('formatReportTime(%j) in UTC+2 is %j', (text, expected) => {
    expect(formatReportTime(text, 'Etc/GMT-2')).toBe(expected);
  });

  it('isoNow is UTC without milliseconds', () => {
    vi.useFakeTimers({ now: Date.UTC(2026, 11, 13, 21, 5, 9, 487) });
    expect(isoNow()).toBe('2026-12-13T21:05:09Z');
  });
});
