// @vitest-environment node
// The layout wrapper on the real, shared elkjs: the class that Mermaid's ELK package constructs.
import ELK from 'elkjs/lib/elk.bundled.js';
import { createRequire } from 'node:module';
import { describe, expect, test } from 'vitest';
import {
  MAX_LAYOUT_DEPTH,
  MAX_LAYOUT_EDGES,
  MAX_LAYOUT_NODES,
  adjustFlowchart,
  groupDepth,
  renderContext,
  wrapElk,
  type ElkNode,
} from './elkTweaks';

type Laid = ElkNode & { sections?: { startPoint: { x: number; y: number }; endPoint: { x: number; y: number } }[] };

const node = (id: string, extra: Partial<ElkNode> = {}): ElkNode => ({ id, width: 40, height: 20, ...extra });
const edge = (id: string, s: string, t: string) => ({ id, sources: [s], targets: [t] });

async function layout(graph: ElkNode): Promise<ElkNode> {
  return (await new ELK().layout(graph as never)) as unknown as ElkNode;
}

/** Where an edge leaves its source and enters its target: the side of each node box the end point lies on. */
function sides(graph: ElkNode, edgeId: string): [string, string] {
  const all: ElkNode[] = [];
  const walk = (n: ElkNode, dx: number, dy: number) =>
    n.children?.forEach((c) => {
      all.push({ ...c, x: (c.x ?? 0) + dx, y: (c.y ?? 0) + dy });
      walk(c, (c.x ?? 0) + dx, (c.y ?? 0) + dy);
    });
  walk(graph, 0, 0);
  const e = findEdge(graph, edgeId)!;
  const side = (id: string, p: { x: number; y: number }) => {
    const n = all.find((c) => c.id === id)!;
    const d = { N: Math.abs(p.y - n.y!), S: Math.abs(p.y - (n.y! + n.height!)), W: Math.abs(p.x - n.x!), E: Math.abs(p.x - (n.x! + n.width!)) };
    return Object.entries(d).sort((a, b) => a[1] - b[1])[0][0];
  };
  const sec = e.sections![0];
  // Edge coordinates are relative to the edge's container; these graphs keep edges at the root.
  return [side(e.sources[0], sec.startPoint), side(e.targets[0], sec.endPoint)];
}

function findEdge(n: ElkNode, id: string): (Laid & { sources: string[]; targets: string[] }) | undefined {
  const own = n.edges?.find((e) => e.id === id);
  if (own) return own as never;
  for (const c of n.children ?? []) {
    const found = findEdge(c, id);
    if (found) return found;
  }
  return undefined;
}

describe('ELK layout wrapper on the real engine', () => {
  test('the wrapper is on the one elkjs copy that the ELK layout package imports', () => {
    const require = createRequire(import.meta.url);
    const fromPackage = require.resolve('elkjs/lib/elk.bundled.js', {
      paths: [require.resolve('@mermaid-js/layout-elk/package.json')],
    });
    expect(fromPackage).toBe(require.resolve('elkjs/lib/elk.bundled.js'));
    expect(wrapElk(ELK as never)).toBe(false); // already wrapped when the module loaded
  });

  test.each([
    ['DOWN', ['S', 'N']],
    [undefined, ['S', 'N']],
    ['UP', ['N', 'S']],
    ['RIGHT', ['E', 'W']],
    ['LEFT', ['W', 'E']],
  ])('direction %s: edges leave and enter on the flow sides, also back-edges', async (direction, expected) => {
    renderContext.type = 'stateDiagram';
    const graph: ElkNode = {
      id: 'root',
      layoutOptions: { 'elk.algorithm': 'layered', ...(direction ? { 'elk.direction': direction } : {}) },
      children: [node('A'), node('B'), node('C')],
      edges: [edge('e1', 'A', 'B'), edge('e2', 'B', 'C'), edge('back', 'C', 'A')],
    };
    const out = await layout(graph);
    for (const id of ['e1', 'e2', 'back']) expect(sides(out, id), id).toEqual(expected);
    // Mermaid finds its own ids again: no ports, no suffixes.
    expect(findEdge(out, 'back')).toMatchObject({ sources: ['C'], targets: ['A'] });
    expect(out.children!.every((c) => c.ports === undefined)).toBe(true);
  });

  test('a subgraph with its own direction sets its nodes ports; self-loops and compound ends keep their ends', async () => {
    renderContext.type = 'flowchart-v2';
    const graph: ElkNode = {
      id: 'root',
      layoutOptions: { 'elk.algorithm': 'layered', 'elk.direction': 'DOWN', 'elk.hierarchyHandling': 'INCLUDE_CHILDREN' },
      children: [
        { id: 'G', layoutOptions: { 'elk.direction': 'RIGHT' }, children: [node('X'), node('Y')] },
        node('Z'),
      ],
      edges: [edge('xy', 'X', 'Y'), edge('self', 'Z', 'Z'), edge('gz', 'G', 'Z')],
    };
    // Look at the graph as the engine receives it: the same wrapper around a recording engine.
    const seen: ElkNode[] = [];
    class Recorder {
      async layout(g: ElkNode) {
        seen.push(structuredClone(g));
        return g;
      }
    }
    expect(wrapElk(Recorder)).toBe(true);
    const back = await new Recorder().layout(graph);
    expect(back.children![0].children![0].ports).toBeUndefined();
    const sent = seen[0];
    const x = sent.children![0].children![0];
    expect(x.ports!.map((p) => p.layoutOptions['elk.port.side'])).toEqual(['WEST', 'EAST']);
    expect(x.layoutOptions!['elk.portConstraints']).toBe('FIXED_SIDE');
    expect(sent.children![1].ports!.map((p) => p.layoutOptions['elk.port.side'])).toEqual(['NORTH', 'SOUTH']);
    expect(sent.children![0].ports).toBeUndefined();
    const edges = Object.fromEntries(sent.edges!.map((e) => [e.id, [e.sources[0], e.targets[0]]]));
    expect(edges).toEqual({ xy: ['X__out', 'Y__in'], self: ['Z', 'Z'], gz: ['G', 'Z'] });
    // Flowchart spacing reaches the root and every compound node.
    expect(sent.layoutOptions).toMatchObject({ 'elk.layered.spacing.nodeNodeBetweenLayers': 28 });
    expect(sent.children![0].layoutOptions).toMatchObject({ 'elk.layered.spacing.edgeNodeBetweenLayers': 14 });
  });

  test('state and class diagrams get the ports but not the flowchart spacing', async () => {
    renderContext.type = 'classDiagram';
    const graph: ElkNode = { id: 'root', layoutOptions: {}, children: [node('A'), node('B')], edges: [edge('e', 'A', 'B')] };
    const out = await layout(graph);
    expect(out.layoutOptions!['elk.layered.spacing.nodeNodeBetweenLayers']).toBeUndefined();
    expect(sides(out, 'e')).toEqual(['S', 'N']);
  });
});

describe('graph size limit', () => {
  const chain = (nodes: number, edges: number): ElkNode => ({
    id: 'root',
    layoutOptions: { 'elk.algorithm': 'layered' },
    children: Array.from({ length: nodes }, (_, i) => node(`n${i}`)),
    edges: Array.from({ length: edges }, (_, i) => edge(`e${i}`, `n${i % nodes}`, `n${(i + 1) % nodes}`)),
  });

  // Groups nested `depth` deep, two nodes and an edge in the innermost.
  const nested = (depth: number): ElkNode => {
    let inner: ElkNode = { id: `g${depth}`, children: [node('a'), node('b')], edges: [edge('e', 'a', 'b')] };
    for (let i = depth - 1; i >= 1; i--) inner = { id: `g${i}`, children: [inner] };
    return { id: 'root', layoutOptions: { 'elk.algorithm': 'layered' }, children: [inner] };
  };

  test.each([
    ['groups nested to the limit are laid out', nested(MAX_LAYOUT_DEPTH), null],
    ['one level deeper is refused', nested(MAX_LAYOUT_DEPTH + 1), /nests its groups too deep to lay out: 21 levels \(at most 20\)/],
    ['edges at the limit are laid out', chain(MAX_LAYOUT_EDGES + 1, MAX_LAYOUT_EDGES), null],
    ['one edge more is refused', chain(MAX_LAYOUT_EDGES, MAX_LAYOUT_EDGES + 1), /too large to lay out: 100 nodes and 101 edges/],
    ['too many nodes is refused', chain(MAX_LAYOUT_NODES + 1, 0), /201 nodes and 0 edges/],
  ])('%s', async (_name, graph, refused) => {
    renderContext.type = 'flowchart-v2';
    const run = layout(graph);
    if (refused) await expect(run).rejects.toThrow(refused);
    else await expect(run).resolves.toMatchObject({ id: 'root' });
  });
});

describe('groupDepth', () => {
  const chainOf = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `s${i}`, parentId: i ? `s${i - 1}` : undefined }));
  test.each([
    ['no groups', [{ id: 'a' }, { id: 'b' }], 0],
    ['a node in a group', [{ id: 'g' }, { id: 'a', parentId: 'g' }], 1],
    ['300 nested groups, listed inside out', [...chainOf(300)].reverse(), 299],
    ['two branches, the deeper counts', [{ id: 'g' }, { id: 'h', parentId: 'g' }, { id: 'a', parentId: 'h' }, { id: 'b', parentId: 'g' }], 2],
    ['a cycle of parents ends', [{ id: 'a', parentId: 'b' }, { id: 'b', parentId: 'a' }], 2],
  ])('%s', (_name, nodes, depth) => {
    expect(groupDepth(nodes)).toBe(depth);
  });
});

describe('decision shapes', () => {
  const polygon = () => {
    const attrs: Record<string, string> = {};
    return { attrs, el: { setAttribute: (k: string, v: string) => (attrs[k] = v) } as unknown as Element };
  };

  test.each([
    // name, node, label box, expected size (null: left alone)
    ['80 x 20 label becomes 120 x 60', { shape: 'question', width: 100, padding: 0 }, [80, 20], [120, 60]],
    ['padding counts on both axes', { shape: 'diamond', width: 112, padding: 6 }, [80, 20], [138, 69]],
    ['hand-drawn look is left alone', { shape: 'question', width: 100, look: 'handDrawn' }, [80, 20], null],
    ['a size that is not the default diamond', { shape: 'question', width: 150 }, [80, 20], null],
    ['not a decision shape', { shape: 'rect', width: 100 }, [80, 20], null],
  ] as const)('%s', (_name, extra, [lw, lh], expected) => {
    const p = polygon();
    const n = node('D', { ...extra });
    adjustFlowchart({ id: 'root', children: [n] }, () => ({ polygon: p.el, width: lw, height: lh }));
    if (!expected) {
      expect(n.width).toBe(extra.width);
      expect(p.attrs.points).toBeUndefined();
      return;
    }
    const [W, H] = expected;
    expect([n.width, n.height]).toEqual([W, H]);
    expect(p.attrs.points).toBe(`${W / 2},0 ${W},${-H / 2} ${W / 2},${-H} 0,${-H / 2}`);
    expect(p.attrs.transform).toBe(`translate(${-W / 2 + 0.5}, ${H / 2})`);
    // Edges are clipped at the rhombus: a point straight right of the centre meets the right corner.
    n.x = 200;
    n.y = 100;
    expect(n.intersect!({ x: 500, y: 100 })).toEqual({ x: 200 + W / 2, y: 100 });
    expect(n.intersect!({ x: 200, y: 100 })).toEqual({ x: 200, y: 100 });
  });
});
