import { beforeEach, describe, expect, test, vi } from 'vitest';
import { themeFrom, type ThemeInputs } from './theme';

// Mermaid itself needs a real page to draw; here a recording stand-in takes its place.
const calls: string[] = [];
const inits: Record<string, unknown>[] = [];
let active = 0;
let maxActive = 0;
vi.mock('mermaid', () => ({
  default: {
    registerLayoutLoaders: (loaders: { name: string }[]) => calls.push(`layouts ${loaders.map((l) => l.name).join(',')}`),
    initialize: (config: Record<string, unknown>) => inits.push(config),
    mermaidAPI: {
      getDiagramFromText: async (code: string) => {
        if (code.startsWith('bad')) throw new Error('No diagram type detected');
        // "graph N" stands for a parsed graph of N edges, "nested N" for a node in N nested groups.
        const edges = /^graph (\d+)/.exec(code);
        const depth = /^nested (\d+)/.exec(code);
        const groups = Array.from({ length: Number(depth?.[1] ?? 0) + 1 }, (_, i) => ({ id: `g${i}`, parentId: i ? `g${i - 1}` : undefined }));
        const data = edges ? { nodes: [], edges: Array.from({ length: Number(edges[1]) }) } : depth ? { nodes: groups, edges: [] } : undefined;
        return { type: code.split(/\s/)[0], db: data ? { getData: () => data } : {} };
      },
    },
    render: async (id: string, code: string) => {
      active++;
      maxActive = Math.max(maxActive, active);
      await new Promise((r) => setTimeout(r, 5));
      active--;
      calls.push(`render ${id} ${code}`);
      if (code.startsWith('bad')) throw new Error(`No diagram type detected for ${code}`);
      return { svg: `<svg id="${id}" viewBox="0 0 10 10"></svg>` };
    },
  },
}));

const { renderChart, CACHE_LIMIT } = await import('./render');

const inputs: ThemeInputs = {
  bg: '#ffffff', text: '#111111', text2: '#555555', line: '#dddddd', codeBg: '#f5f5f5', danger: '#d00000',
  font: 'Inter', lang: 'en',
};
const light = themeFrom(inputs);
const dark = themeFrom({ ...inputs, bg: '#101010', text: '#eeeeee' });

beforeEach(() => {
  calls.length = 0;
  inits.length = 0;
});

describe('renderChart', () => {
  test('renders run one at a time with fresh ids; the ELK layouts are registered once', async () => {
    const results = await Promise.all(['flowchart 1', 'flowchart 2', 'flowchart 3'].map((c) => renderChart(c, light)));
    expect(maxActive).toBe(1);
    expect(results.map((r) => 'svg' in r)).toEqual([true, true, true]);
    expect(calls[0]).toBe('layouts elk,elk.stress,elk.force,elk.mrtree,elk.sporeOverlap');
    const ids = calls.slice(1).map((c) => c.split(' ')[1]);
    expect(new Set(ids).size).toBe(3);
    // One type under one theme: one initialisation.
    expect(inits).toHaveLength(1);
    expect(inits[0]).toMatchObject({ layout: 'elk', securityLevel: 'strict', suppressErrorRendering: true });
  });

  test('a cached result comes back without a render; errors are cached too and never reject', async () => {
    await renderChart('flowchart cached', light);
    const failed = await renderChart('bad one', light);
    expect(failed).toEqual({ error: 'No diagram type detected for bad one' });
    calls.length = 0;
    expect(await renderChart('flowchart cached', light)).toHaveProperty('svg');
    expect(await renderChart('bad one', light)).toEqual(failed);
    expect(calls).toEqual([]);
    // Another theme is another result.
    await renderChart('flowchart cached', dark);
    expect(calls).toHaveLength(1);
  });

  test('mind maps are drawn without ELK; the configuration changes only with the effective key', async () => {
    await renderChart('flowchart a', light);
    inits.length = 0;
    await renderChart('mindmap m1', light);
    await renderChart('mindmap m2', light);
    await renderChart('flowchart b', light);
    expect(inits).toHaveLength(2);
    expect(inits[0]).not.toHaveProperty('layout');
    expect(inits[0]).not.toHaveProperty('elk');
    expect(String(inits[0].themeCSS)).toContain('path.edge { stroke-width: 2px; }');
    expect(inits[1]).toMatchObject({ layout: 'elk' });
  });

  test('a mind map with colours of its own keeps them and gets the palette for the rest', async () => {
    await renderChart('mindmap %%{init: {"themeVariables": {"cScale0": "#ff0000"}}}%%', light);
    const config = inits.at(-1)!;
    const vars = config.themeVariables as Record<string, string>;
    expect(vars.cScale0).toBe(vars.pie3);
    expect(vars.cScaleLabel11).toBe(inputs.text);
    expect(String(config.themeCSS)).not.toContain(`fill: ${inputs.bg}`);
  });

  test('a graph too large for the layout is refused before anything is drawn', async () => {
    expect(await renderChart('graph 100', light)).toHaveProperty('svg');
    calls.length = 0;
    expect(await renderChart('graph 101', light)).toEqual({
      error: 'This diagram is too large to lay out: 0 nodes and 101 edges (at most 200 nodes and 100 edges).',
    });
    expect(calls).toEqual([]);
  });

  test('a graph of groups nested too deep is refused before anything is drawn', async () => {
    expect(await renderChart('nested 20', light)).toHaveProperty('svg');
    calls.length = 0;
    expect(await renderChart('nested 21', light)).toEqual({
      error: 'This diagram nests its groups too deep to lay out: 21 levels (at most 20).',
    });
    expect(calls).toEqual([]);
  });

  test(`the ${CACHE_LIMIT + 1}st distinct diagram drops the oldest result`, async () => {
    const theme = themeFrom({ ...inputs, font: 'Evict' });
    await Promise.all(Array.from({ length: CACHE_LIMIT + 1 }, (_, i) => renderChart(`flowchart n${i}`, theme)));
    calls.length = 0;
    await renderChart(`flowchart n${CACHE_LIMIT}`, theme);
    await renderChart('flowchart n1', theme);
    expect(calls).toEqual([]);
    await renderChart('flowchart n0', theme);
    expect(calls).toHaveLength(1);
  });
});
