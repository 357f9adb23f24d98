import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// Stand-in threads: each records what it was sent and answers when the test says so.
class FakeWorker extends EventTarget {
  static all: FakeWorker[] = [];
  sent: { id: number; text: string; warmOnly?: boolean }[] = [];
  ended = false;

  constructor() {
    super();
    FakeWorker.all.push(this);
  }

  postMessage(message: { id: number; text: string; warmOnly?: boolean }): void {
    this.sent.push(message);
  }

  terminate(): void {
    this.ended = true;
  }

  /** Answers every piece sent so far. */
  answerAll(): void {
    for (const { id, text } of this.sent.splice(0)) this.dispatchEvent(new MessageEvent('message', { data: { id, json: `"${text}"` } }));
  }
}

const alive = () => FakeWorker.all.filter((w) => !w.ended);

async function pool() {
  vi.resetModules();
  return import('./parsePool');
}

beforeEach(() => {
  FakeWorker.all = [];
  vi.useFakeTimers();
  vi.stubGlobal('Worker', FakeWorker);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('parse threads', () => {
  test('start as the pieces need them, never more than the thread count', async () => {
    const { parseAway, threadCount } = await pool();
    const away = parseAway()!;
    const first = away.parse('a');
    expect(FakeWorker.all).toHaveLength(1);
    FakeWorker.all[0].answerAll();
    expect(await first).toBe('"a"');
    // The idle thread takes the next piece; more pieces at once start more threads, up to the count.
    const many = Array.from({ length: threadCount() + 3 }, (_, i) => away.parse(`p${i}`));
    expect(FakeWorker.all).toHaveLength(threadCount());
    FakeWorker.all.forEach((w) => w.answerAll());
    expect(await Promise.all(many)).toEqual(many.map((_, i) => `"p${i}"`));
  });

  test('once the work is done, the used threads end soon and one fresh thread waits a while', async () => {
    const { parseAway } = await pool();
    const away = parseAway()!;
    // A long document's pieces: every thread parsed a lot.
    const pieces = Array.from({ length: 8 }, (_, i) => away.parse(`p${i}`.padEnd(200_000, '.')));
    const used = [...FakeWorker.all];
    used.forEach((w) => w.answerAll());
    await Promise.all(pieces);
    expect(alive()).toHaveLength(used.length);
    await vi.advanceTimersByTimeAsync(1_500);
    // The threads that parsed hold their heaps until they end: none of them is left.
    expect(used.every((w) => w.ended)).toBe(true);
    expect(alive()).toHaveLength(1);
    // The fresh thread takes the next piece at once.
    const next = away.parse('q');
    expect(alive()[0].sent.map((m) => m.text)).toEqual(['q']);
    alive()[0].answerAll();
    expect(await next).toBe('"q"');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(alive()).toHaveLength(0);
  });

  test("after the small parses of edits, the thread that parsed least stays (its engine compiled the parser), the rest end", async () => {
    const { parseAway } = await pool();
    const away = parseAway()!;
    const pieces = [away.parse('a'.repeat(5_000)), away.parse('b'.repeat(2_000)), away.parse('c'.repeat(9_000))];
    const used = [...FakeWorker.all];
    used.forEach((w) => w.answerAll());
    await Promise.all(pieces);
    await vi.advanceTimersByTimeAsync(1_500);
    expect(alive()).toEqual([used[1]]);
    expect(FakeWorker.all).toHaveLength(used.length);
    const next = away.parse('q');
    expect(used[1].sent.map((m) => m.text)).toEqual(['q']);
    used[1].answerAll();
    expect(await next).toBe('"q"');
    // Still let go after the long wait.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(alive()).toHaveLength(0);
  });

  test('the edits of a long session keep the same warm thread; a long parse after them still ends it', async () => {
    const { parseAway } = await pool();
    const away = parseAway()!;
    // Each edit's pieces, a pause apart: over 60,000 characters in all, never in one go.
    for (let edit = 0; edit < 6; edit++) {
      const piece = away.parse(`e${edit}`.padEnd(20_000, '.'));
      alive().forEach((w) => w.answerAll());
      await piece;
      await vi.advanceTimersByTimeAsync(1_500);
    }
    expect(FakeWorker.all).toHaveLength(1);
    expect(alive()).toHaveLength(1);
    const warm = alive()[0];
    const long = away.parse('x'.repeat(70_000));
    warm.answerAll();
    await long;
    await vi.advanceTimersByTimeAsync(1_500);
    expect(warm.ended).toBe(true);
  });

  test('work that comes back within the short wait keeps the threads', async () => {
    const { parseAway } = await pool();
    const away = parseAway()!;
    const pieces = [away.parse('a'), away.parse('b')];
    FakeWorker.all.forEach((w) => w.answerAll());
    await Promise.all(pieces);
    await vi.advanceTimersByTimeAsync(500);
    const again = [away.parse('c'), away.parse('d')];
    await vi.advanceTimersByTimeAsync(5_000);
    expect(FakeWorker.all).toHaveLength(2);
    expect(alive()).toHaveLength(2);
    FakeWorker.all.forEach((w) => w.answerAll());
    expect(await Promise.all(again)).toEqual(['"c"', '"d"']);
  });

  test('a long document about to be parsed starts the threads and warms each that has parsed nothing, once', async () => {
    const { parseAway, threadCount, warmThreads } = await pool();
    const away = parseAway()!;
    warmThreads('top');
    warmThreads('top');
    expect(FakeWorker.all).toHaveLength(threadCount());
    expect(FakeWorker.all.map((w) => w.sent)).toEqual(FakeWorker.all.map(() => [expect.objectContaining({ text: 'top', warmOnly: true })]));
    FakeWorker.all.forEach((w) => w.answerAll());
    // The pieces go to the warm threads as they are.
    const pieces = FakeWorker.all.map((_, i) => away.parse(`p${i}`.padEnd(100_000, '.')));
    expect(FakeWorker.all).toHaveLength(threadCount());
    expect(FakeWorker.all.flatMap((w) => w.sent.map((m) => Boolean(m.warmOnly)))).toEqual(pieces.map(() => false));
    FakeWorker.all.forEach((w) => w.answerAll());
    await Promise.all(pieces);
    // Once they have ended, the fresh thread left waiting is cold: the next long document warms it and the new ones.
    await vi.advanceTimersByTimeAsync(1_500);
    const [fresh] = alive();
    warmThreads('next');
    expect(alive()).toHaveLength(threadCount());
    expect(alive().map((w) => w.sent.map((m) => m.text))).toEqual(alive().map(() => ['next']));
    expect(alive()[0]).toBe(fresh);
  });

  test('threads warmed before a document comes all stay ready for it, until the long wait', async () => {
    const { parseAway, threadCount, warmThreads } = await pool();
    const away = parseAway()!;
    warmThreads('sample');
    FakeWorker.all.forEach((w) => w.answerAll());
    // They all outlast the short wait: a thread that only warmed up holds little more than the compiled parser.
    await vi.advanceTimersByTimeAsync(1_500);
    expect(alive()).toHaveLength(threadCount());
    // The document's top warms nothing more; its pieces go to the warm threads.
    warmThreads('top');
    expect(FakeWorker.all.flatMap((w) => w.sent)).toEqual([]);
    const pieces = FakeWorker.all.map((_, i) => away.parse(`p${i}`.padEnd(100_000, '.')));
    expect(FakeWorker.all).toHaveLength(threadCount());
    FakeWorker.all.forEach((w) => w.answerAll());
    await Promise.all(pieces);
    // Once they parsed a long document, they end as any thread that did.
    await vi.advanceTimersByTimeAsync(1_500);
    expect(alive()).toHaveLength(1);
    expect(FakeWorker.all.filter((w) => w.ended)).toHaveLength(threadCount());
    // Warmed threads that no document came for end after the long wait too.
    warmThreads('sample');
    alive().forEach((w) => w.answerAll());
    await vi.advanceTimersByTimeAsync(60_000);
    expect(alive()).toHaveLength(0);
  });

  test('a thread that fails hands its pieces back and leaves parsing to the page', async () => {
    const { parseAway } = await pool();
    const away = parseAway()!;
    const pending = away.parse('a');
    FakeWorker.all[0].dispatchEvent(new Event('error'));
    await expect(pending).rejects.toThrow();
    expect(alive()).toHaveLength(0);
    expect(parseAway()).toBeNull();
  });
});
