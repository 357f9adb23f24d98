import ELK from 'elkjs/lib/elk.bundled.js';
import { describe, expect, it } from 'vitest';
import { elkOnThread, plainCopy, writeBack } from './elkThread';

type Message = { id: number; cmd: string; graph?: unknown; layoutOptions?: Record<string, string> };

/** A thread stand-in: receives copies as a real thread would, and lays out with the in-page engine. */
class PageThread extends EventTarget {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  terminated = false;
  constructor(private readonly broken = false) {
    super();
  }
  postMessage(message: Message) {
    const copy = structuredClone(message);
    setTimeout(async () => {
      if (this.broken) {
        this.dispatchEvent(Object.assign(new Event('error'), { message: 'no script' }));
        return;
      }
      const data = copy.cmd === 'layout' ? await new ELK().layout(copy.graph as never, { layoutOptions: copy.layoutOptions }) : true;
      this.onmessage?.({ data: { id: copy.id, data } });
    }, 0);
  }
  terminate() {
    this.terminated = true;
  }
}

/** Two nodes and an edge, carrying what Mermaid keeps on them: a function, an element and a way back up. */
function graph() {
  const root: Record<string, unknown> = {
    id: 'root',
    layoutOptions: { 'elk.algorithm': 'layered', 'elk.direction': 'RIGHT' },
    children: [
      { id: 'a', width: 40, height: 20, intersect: (p: unknown) => p, dom: document.createElement('g') },
      { id: 'b', width: 60, height: 30, labels: [{ id: 'bl', text: 'B', width: 10, height: 10 }] },
    ],
    edges: [{ id: 'e', sources: ['a'], targets: ['b'] }],
  };
  (root.children as Record<string, unknown>[])[1].parent = root;
  return root;
}

describe('ELK on a thread', () => {
  it('lays out as the in-page engine, into the objects it was given, keeping what a thread cannot receive', async () => {
    const threads: PageThread[] = [];
    const Engine = elkOnThread(() => {
      threads.push(new PageThread());
      return threads[threads.length - 1] as unknown as Worker;
    });
    const given = graph();
    const [a, b] = given.children as Record<string, unknown>[];
    const intersect = a.intersect;
    const answer = await new Engine().layout(given);
    const expected = (await new ELK().layout(plainCopy(graph()) as never)) as unknown as Record<string, unknown>;
    expect(answer).toBe(given);
    expect((given.children as Record<string, unknown>[])[0]).toBe(a);
    // Equal but for the engine's own object numbers.
    const positions = (g: unknown) => JSON.parse(JSON.stringify(plainCopy(g), (key, value) => (key === '$H' ? undefined : value)));
    expect(positions(given)).toEqual(positions(expected));
    expect([a.x, b.x, typeof b.y]).toEqual([(expected.children as Record<string, unknown>[])[0].x, (expected.children as Record<string, unknown>[])[1].x, 'number']);
    expect((given.edges as Record<string, unknown>[])[0].sections).toBeDefined();
    expect([a.intersect, b.parent]).toEqual([intersect, given]);
    // Every engine shares the one thread.
    await new Engine().layout(graph());
    expect(threads).toHaveLength(1);
  });

  it('a thread that fails fails its layout, and the next layout starts a new one', async () => {
    let broken = true;
    const threads: PageThread[] = [];
    const Engine = elkOnThread(() => {
      threads.push(new PageThread(broken));
      return threads[threads.length - 1] as unknown as Worker;
    });
    await expect(new Engine().layout(graph())).rejects.toThrow('the layout thread failed: no script');
    expect(threads[0].terminated).toBe(true);
    broken = false;
    const laid = await new Engine().layout(graph());
    expect(typeof (laid.children as Record<string, unknown>[])[0].x).toBe('number');
    expect(threads).toHaveLength(2);
  });

  it.each<[string, unknown, unknown, unknown]>([
    ['values replace, objects are walked into', { x: 1, o: { k: 1, keep: 2 } }, { x: 5, o: { k: 3 } }, { x: 5, o: { k: 3, keep: 2 } }],
    ['arrays of one length are walked into', { a: [{ id: 1, f: 'kept' }] }, { a: [{ id: 1, x: 2 }] }, { a: [{ id: 1, f: 'kept', x: 2 }] }],
    ['an array of another length replaces', { a: [1, 2] }, { a: [3] }, { a: [3] }],
    ['new members are added', { id: 'n' }, { id: 'n', sections: [{ startPoint: { x: 0, y: 0 } }] }, { id: 'n', sections: [{ startPoint: { x: 0, y: 0 } }] }],
  ])('writing back: %s', (_, target, answer, expected) => {
    writeBack(target as Record<string, unknown>, answer);
    expect(target).toEqual(expected);
  });
});
