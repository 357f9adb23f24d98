/** What the tab-move benchmark (scripts/bench-move.mjs) runs: one tab handed from a window to another. */
import { setBridge } from '../src/common/bridge';
import { createFakeBridge } from '../src/common/testing/fakeBridge';
import { createEngine } from '../src/render';
import { tableDialect } from '../src/render/table';
import type { View } from '../src/workspace/model';
import { TabMoves } from '../src/workspace/moves/tabMoves';
import { WindowStore } from '../src/workspace/windowStore';

const engine = createEngine({ tableDialect });

function window_(views: View[]): { store: WindowStore; moves: TabMoves } {
  const store = new WindowStore(
    {
      render: (source) => ({ content: engine.renderMarkdown(source).content, notice: null }),
      renderNow: (source, tv) => engine.renderMarkdown(source, tv).content,
      renderInBackground: async (source, tv) => (await engine.renderMarkdownAsync(source, tv)).content,
      showNotice: () => undefined,
    },
    views,
  );
  return { store, moves: new TabMoves(store) };
}

export interface MoveFigures {
  /** Commit, payload and the event's serialisation (the fake bridge passes it through JSON as the host does). */
  sendMs: number;
  /** The receiver's checks, side tables and the tab in its view (a long text renders afterwards). */
  receiveMs: number;
  /** Until the receiver's document is rendered. */
  renderedMs: number;
  payloadBytes: number;
  undoSent: number;
}

/**
 * Moves one tab holding `source` with `undoSteps` earlier texts.
 * @param variant makes each earlier text differ from the source
 */
export async function moveOnce(source: string, undoSteps: number, variant: (i: number) => string): Promise<MoveFigures> {
  const fake = createFakeBridge({ label: 'main' });
  setBridge(fake);
  const tab = { path: '/bench.md', name: 'bench.md', content: null, source, saved: source, dirty: true, mtime: 1, locked: false };
  const sender = window_([{ id: 1, tabs: [tab], activePath: tab.path, frac: 1, epoch: 0 }]);
  const receiver = window_([{ id: 1, tabs: [], activePath: null, frac: 1, epoch: 0 }]);
  for (let i = 0; i < undoSteps; i++) sender.store.undo.push(tab.path, variant(i));
  sender.store.recordVersion(tab.path, source, 'open');
  await sender.moves.start();

  const t0 = performance.now();
  const sent = sender.moves.sendTab(tab.path, 'main-2', null, 0);
  while (!fake.emitsTo.some((e) => e.event === 'tab-move')) await Promise.resolve();
  const t1 = performance.now();
  const message = fake.emitsTo.find((e) => e.event === 'tab-move')!;
  receiver.moves.receiveTab(message.payload);
  const t2 = performance.now();
  const ack = fake.emitsTo.find((e) => e.event === 'tab-move-ack');
  fake.fire('tab-move-ack', ack?.payload);
  if (!(await sent)) throw new Error('the tab did not move');
  while (receiver.store.views()[0].tabs[0]?.pending) await new Promise((r) => setTimeout(r, 5));
  const t3 = performance.now();
  setBridge(null);
  return {
    sendMs: t1 - t0,
    receiveMs: t2 - t1,
    renderedMs: t3 - t1,
    payloadBytes: Buffer.byteLength(JSON.stringify(message.payload)),
    undoSent: (message.payload as { hist: { undo: string[] } | null }).hist?.undo.length ?? 0,
  };
}
