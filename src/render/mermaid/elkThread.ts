/**
 * The ELK layout engine on a thread of its own. The page's build puts this class where Mermaid's ELK package and the
 * layout adjustments ask for the in-page engine (`elkjs/lib/elk.bundled.js`): ELK's compiled code is a third of the
 * page's script, parsed at every start, and a large graph's layout held the page. Its worker script is elkjs's own,
 * built beside the page; one thread serves every diagram.
 *
 * The in-page engine writes the layout into the graph it was given, and Mermaid goes on with those same objects
 * (which carry functions and elements no thread can receive). So the thread gets a plain copy, and its answer is
 * written back into the caller's graph, which `layout` answers.
 */
import ElkApi from 'elkjs/lib/elk-api.js';

/** What the layout's callers hand over: ELK's JSON graph, with anything else they keep on its objects. */
type Graph = Record<string, unknown>;

/** Where the worker script lies, beside the page. */
const WORKER_URL = './elk-worker.js';

/** Starts the thread (tests give an in-page stand-in). */
export type WorkerFactory = () => Worker;

interface Engine {
  api: InstanceType<typeof ElkApi>;
  /** Rejects when the thread fails (its script missing or broken): the layouts waiting on it fail with it. */
  failed: Promise<never>;
}

/**
 * Builds the engine class over a thread factory: every instance shares one thread, started at the first layout and
 * started anew after a failure.
 */
export function elkOnThread(start: WorkerFactory) {
  let engine: Engine | null = null;
  const shared = (): Engine => {
    if (engine) return engine;
    let fail: (reason: unknown) => void = () => undefined;
    const failed = new Promise<never>((_, reject) => (fail = reject));
    // Not unhandled while no layout waits.
    failed.catch(() => undefined);
    const api = new ElkApi({
      workerFactory: () => {
        const worker = start();
        worker.addEventListener('error', (event) => {
          event.preventDefault?.();
          engine = null;
          worker.terminate();
          fail(new Error(`the layout thread failed: ${(event as ErrorEvent).message || 'its script did not load'}`));
        });
        return worker;
      },
    });
    engine = { api, failed };
    return engine;
  };

  return class ELK {
    layout(graph: Graph, options?: Record<string, unknown>): Promise<Graph> {
      const { api, failed } = shared();
      const laid = api.layout(plainCopy(graph) as never, options as never) as unknown as Promise<Graph>;
      return Promise.race([laid, failed]).then((answer) => {
        writeBack(graph, answer);
        return graph;
      });
    }
  };
}

/**
 * A copy of the graph a thread can receive: plain objects, arrays and values only; functions, elements and other
 * class instances are left out, and so is an object met again below itself.
 */
export function plainCopy(value: unknown, path: Set<object> = new Set()): unknown {
  if (value === null || typeof value !== 'object') return typeof value === 'function' || typeof value === 'symbol' ? undefined : value;
  if (path.has(value)) return undefined;
  const isArray = Array.isArray(value);
  const proto = Object.getPrototypeOf(value);
  if (!isArray && proto !== Object.prototype && proto !== null) return undefined;
  path.add(value);
  let copy: unknown;
  if (isArray) {
    copy = (value as unknown[]).map((item) => plainCopy(item, path) ?? null);
  } else {
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) {
      const plain = plainCopy(item, path);
      if (plain !== undefined) out[key] = plain;
    }
    copy = out;
  }
  path.delete(value);
  return copy;
}

/**
 * Writes a thread's answer into the graph it was copied from: objects and arrays of the same shape are walked into,
 * everything else the answer holds replaces what the graph had. What the copy left out stays as it was.
 */
export function writeBack(target: Record<string, unknown> | unknown[], answer: unknown): void {
  if (answer === null || typeof answer !== 'object') return;
  for (const [key, value] of Object.entries(answer)) {
    const current = (target as Record<string, unknown>)[key];
    const walk =
      value !== null &&
      typeof value === 'object' &&
      current !== null &&
      typeof current === 'object' &&
      Array.isArray(value) === Array.isArray(current) &&
      (!Array.isArray(value) || value.length === (current as unknown[]).length);
    if (walk) writeBack(current as Record<string, unknown>, value);
    else (target as Record<string, unknown>)[key] = value;
  }
}

/** The engine the page's build puts in place of the in-page one. */
export default elkOnThread(() => new Worker(WORKER_URL));
