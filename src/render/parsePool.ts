/**
 * Worker threads that parse pieces of long documents, so that a parse of many megabytes runs on several cores
 * while the page keeps answering. Threads start as the pieces need them. Each holds a heap of its own (the parser
 * and what its parses left behind) until it ends, so soon after the work is done they all end, and one fresh
 * thread, holding little more than the parser, waits a while for the next edit. A thread that parsed little (the
 * pieces of edits) stays instead: its engine has compiled the parser, which a fresh thread runs cold, several times
 * slower, on its first pieces.
 */

/** The worker script, beside the page. */
const WORKER_URL = './parse-worker.js';

/** The fresh thread ends after this long without work, ms. */
const IDLE_MS = 30_000;

/** The threads that did the work end after this long without work, ms. */
const SPARE_IDLE_MS = 1_000;

/**
 * A thread that parsed fewer characters than this since it was last kept (the pieces of an edit) is kept as the
 * waiting thread: one that parsed a long document holds a larger heap. Counted from the last keeping, so that the
 * edits of a long session do not add up to a long document and cost the next commit a cold thread.
 */
const KEEP_WARM_CHARS = 60_000;

interface Job {
  resolve: (json: string) => void;
  reject: (error: Error) => void;
  thread: Thread;
}

interface Thread {
  worker: Worker;
  jobs: number;
  /** Characters given to it since it started or was last kept. */
  chars: number;
  /** Whether it has parsed anything yet (its engine has compiled the parser). */
  warm: boolean;
}

const threads: Thread[] = [];
const jobs = new Map<number, Job>();
let lastId = 0;
let idle = 0;
let spareIdle = 0;
let broken = false;

/**
 * How many threads to use: the cores but one (for the page), at most three. Each thread runs the parser cold at first
 * (the page's engine compiles it anew in each), and on eight cores more threads made a parse slower, not faster:
 * 1 MB 1.63-1.85 s on six, 1.67-1.70 s on four, 1.24-1.48 s on three, 1.31-1.37 s on two; 5 MB 5.5-5.6 s on six,
 * 4.3-5.0 s on three.
 */
export function threadCount(): number {
  const cores = typeof navigator !== 'undefined' ? navigator.hardwareConcurrency || 2 : 2;
  return Math.max(1, Math.min(3, cores - 1));
}

function stopAll(reason: string): void {
  for (const t of threads) t.worker.terminate();
  threads.length = 0;
  for (const job of jobs.values()) job.reject(new Error(reason));
  jobs.clear();
}

/**
 * Ends every thread (none has work) but those that only warmed up since they started or were last kept (their heap
 * holds little more than the compiled parser: the first document's parse finds them ready), else the one that parsed
 * least when that was little; else starts one fresh thread, whose heap holds the parser alone.
 */
function endSpares(): void {
  const least = threads.reduce<Thread | null>((a, b) => (a && a.chars <= b.chars ? a : b), null);
  const warmed = threads.filter((t) => t.chars === 0);
  const kept = warmed.length > 0 ? warmed : least && least.chars < KEEP_WARM_CHARS ? [least] : [];
  for (const t of threads.splice(0)) if (!kept.includes(t)) t.worker.terminate();
  for (const t of kept) {
    t.chars = 0;
    threads.push(t);
  }
  if (kept.length === 0 && !broken) startThread();
}

/** A new thread, or null where none can start (then the page parses from now on). */
function startThread(): Thread | null {
  try {
    const worker = new Worker(WORKER_URL, { type: 'module' });
    const thread: Thread = { worker, jobs: 0, chars: 0, warm: false };
    worker.addEventListener('message', (e: MessageEvent<{ id: number; json?: string; error?: string }>) => {
      const job = jobs.get(e.data.id);
      if (!job) return;
      jobs.delete(e.data.id);
      thread.jobs--;
      if (e.data.json !== undefined) job.resolve(e.data.json);
      else job.reject(new Error(e.data.error ?? 'parse failed'));
      if (jobs.size === 0) {
        spareIdle = window.setTimeout(endSpares, SPARE_IDLE_MS);
        idle = window.setTimeout(() => stopAll('idle'), IDLE_MS);
      }
    });
    // A thread that cannot run (its script did not load) leaves parsing to the page from then on.
    worker.addEventListener('error', () => {
      broken = true;
      stopAll('parse thread failed');
    });
    threads.push(thread);
    return thread;
  } catch {
    broken = true;
    stopAll('parse threads unavailable');
    return null;
  }
}

/** The thread for the next piece: an idle one, else a new one while there are fewer than `threadCount`. */
function pick(): Thread | null {
  const free = threads.find((t) => t.jobs === 0);
  if (free) return free;
  if (threads.length < threadCount()) return startThread();
  return threads.reduce((a, b) => (b.jobs < a.jobs ? b : a));
}

/** Gives a job to a thread: the text to parse, or a sample to parse only to warm it (answered with no tree). */
function post(thread: Thread, text: string, warmOnly: boolean): Promise<string> {
  clearTimeout(idle);
  clearTimeout(spareIdle);
  const id = ++lastId;
  thread.jobs++;
  thread.warm = true;
  if (!warmOnly) thread.chars += text.length;
  return new Promise((resolve, reject) => {
    jobs.set(id, { resolve, reject, thread });
    thread.worker.postMessage({ id, text, warmOnly });
  });
}

/**
 * Starts the threads a long document's parse is about to use and has each that has parsed nothing yet parse a
 * sample of that document, so that they have compiled the parser when its pieces come: a fresh thread runs its
 * first pieces several times slower. Called while the page shows the document's top, which takes about as long, and
 * while a window waits for its first document (starting threads takes the page's time that its top would need).
 */
export function warmThreads(sample: string): void {
  if (broken || typeof Worker === 'undefined') return;
  while (threads.length < threadCount()) if (!startThread()) return;
  for (const thread of threads) if (!thread.warm) post(thread, sample, true).catch(() => undefined);
}

/**
 * A parser that runs on the worker threads, or null where there are none (then the page parses).
 * @returns the parse of one text, answering its tree as JSON text, and how many texts to give it at once
 */
export function parseAway(): { parse: (text: string) => Promise<string>; ahead: number } | null {
  if (broken || typeof Worker === 'undefined') return null;
  const parse = (text: string): Promise<string> => {
    const thread = pick();
    return thread ? post(thread, text, false) : Promise.reject(new Error('parse threads unavailable'));
  };
  return { parse, ahead: threadCount() * 3 };
}
