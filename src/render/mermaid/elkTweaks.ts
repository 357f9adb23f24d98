/**
 * Adjustments of every ELK layout of a diagram, made by wrapping the ELK engine's layout operation (the one shared
 * engine that Mermaid's ELK package uses: in the built page, ELK on its own thread, `elkThread.ts`), so neither
 * Mermaid nor the package changes:
 * - fixed-side ports, so edges leave a node on the side the flow points to and enter on the opposite side;
 * - in flowcharts, more room between layers and decision shapes twice as wide as tall.
 */
import ELK from 'elkjs/lib/elk.bundled.js';
import elkLayouts from '@mermaid-js/layout-elk';
import type { LayoutLoaderDefinition } from 'mermaid';
import { tooLargeToLayOut } from './layoutLimits';

export { MAX_LAYOUT_DEPTH, MAX_LAYOUT_EDGES, MAX_LAYOUT_NODES, groupDepth, tooLargeToLayOut } from './layoutLimits';

/** A node or the root of an ELK graph, as far as these steps read it. */
export interface ElkNode {
  id: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  shape?: string;
  look?: string;
  padding?: number;
  layoutOptions?: Record<string, unknown>;
  children?: ElkNode[];
  edges?: ElkEdge[];
  ports?: { id: string; width: number; height: number; layoutOptions: Record<string, unknown> }[];
  intersect?: (p: Point) => Point;
  [other: string]: unknown;
}

export interface ElkEdge {
  id: string;
  sources: string[];
  targets: string[];
  [other: string]: unknown;
}

export interface Point {
  x: number;
  y: number;
}

/** What the current render tells the layout: set by the wrapped layout loaders before each ELK render. */
export interface RenderContext {
  svg: SVGSVGElement | null;
  /** The layout data's diagram type ("flowchart-v2" for flowcharts). */
  type: string;
  domIds: Map<string, string>;
  nodes: Map<string, ElkNode>;
}

export const renderContext: RenderContext = { svg: null, type: '', domIds: new Map(), nodes: new Map() };

/** Replaces the render context with that of a layout call. */
export function recordContext(data: { type?: string; nodes?: ElkNode[] } | undefined, svg: unknown): void {
  const element = (svg as { node?: () => unknown } | null)?.node?.();
  renderContext.svg = typeof Element !== 'undefined' && element instanceof Element && element.localName === 'svg' ? (element as SVGSVGElement) : null;
  renderContext.type = typeof data?.type === 'string' ? data.type : '';
  renderContext.domIds = new Map();
  renderContext.nodes = new Map();
  for (const node of data?.nodes ?? []) {
    renderContext.nodes.set(node.id, node);
    if (typeof node.domId === 'string') renderContext.domIds.set(node.id, node.domId);
  }
}

const SIDES: Record<string, [string, string]> = {
  DOWN: ['NORTH', 'SOUTH'],
  UP: ['SOUTH', 'NORTH'],
  RIGHT: ['WEST', 'EAST'],
  LEFT: ['EAST', 'WEST'],
};

const sidesOf = (direction: unknown): [string, string] => SIDES[String(direction)] ?? SIDES.DOWN;

/**
 * Gives every leaf node an `__in` and an `__out` port on the sides of its flow direction, and routes edges between
 * two different leaves through them. Self-loops and edges touching a compound node keep their ends.
 */
export function addPorts(graph: ElkNode): void {
  const leaves = new Set<string>();
  const visit = (parent: ElkNode, direction: unknown) => {
    for (const node of parent.children ?? []) {
      if (node.children && node.children.length) {
        visit(node, node.layoutOptions?.['elk.direction'] ?? direction);
        continue;
      }
      const [inSide, outSide] = sidesOf(direction);
      node.ports = [
        { id: `${node.id}__in`, width: 0, height: 0, layoutOptions: { 'elk.port.side': inSide } },
        { id: `${node.id}__out`, width: 0, height: 0, layoutOptions: { 'elk.port.side': outSide } },
      ];
      node.layoutOptions = { ...node.layoutOptions, 'elk.portConstraints': 'FIXED_SIDE' };
      leaves.add(node.id);
    }
  };
  visit(graph, graph.layoutOptions?.['elk.direction'] ?? 'DOWN');
  forEachEdge(graph, (edge) => {
    const source = edge.sources?.[0];
    const target = edge.targets?.[0];
    if (source === undefined || target === undefined || source === target) return;
    if (!leaves.has(source) || !leaves.has(target)) return;
    edge.sources = [`${source}__out`];
    edge.targets = [`${target}__in`];
  });
}

/** Takes the ports away again after the layout, so Mermaid finds its own ids. */
export function removePorts(graph: ElkNode): void {
  const strip = (id: string) => id.replace(/__(in|out)$/, '');
  forEachEdge(graph, (edge) => {
    if (edge.sources) edge.sources = edge.sources.map(strip);
    if (edge.targets) edge.targets = edge.targets.map(strip);
  });
  const visit = (node: ElkNode) => {
    delete node.ports;
    node.children?.forEach(visit);
  };
  visit(graph);
}

function forEachEdge(node: ElkNode, fn: (edge: ElkEdge) => void): void {
  node.edges?.forEach(fn);
  node.children?.forEach((child) => forEachEdge(child, fn));
}

export const FLOWCHART_SPACING = {
  'elk.layered.spacing.nodeNodeBetweenLayers': 28,
  'elk.layered.spacing.edgeNodeBetweenLayers': 14,
};

const DECISION_SHAPES = new Set(['question', 'diamond', 'decision', 'diam']);

/** The label box of a drawn node, as Mermaid measured it; null when the node is not drawn as expected. */
export type LabelBoxOf = (node: ElkNode) => { polygon: Element; width: number; height: number } | null;

/** The label box from the SVG that the current render draws into. */
const drawnLabelBox: LabelBoxOf = (node) => {
  const svg = renderContext.svg;
  const domId = renderContext.domIds.get(node.id);
  if (!svg || !domId) return null;
  const element = svg.querySelector(`[id="${domId.replace(/["\\]/g, '\\$&')}"]`);
  const polygon = element?.querySelector('polygon.label-container');
  const label = element?.querySelector('.label') as SVGGraphicsElement | null | undefined;
  if (!polygon || !label || typeof label.getBBox !== 'function') return null;
  const box = label.getBBox();
  return { polygon, width: box.width, height: box.height };
};

/**
 * Flowchart adjustments before ELK's own layout: more space between layers (at every level) and decision nodes
 * reshaped into rhombi twice as wide as tall that pass through the corners of their label boxes.
 */
export function adjustFlowchart(graph: ElkNode, labelBoxOf: LabelBoxOf = drawnLabelBox): void {
  const visit = (node: ElkNode, root: boolean) => {
    const compound = !!node.children?.length;
    if (root || compound) node.layoutOptions = { ...node.layoutOptions, ...FLOWCHART_SPACING };
    if (compound || root) {
      node.children?.forEach((child) => visit(child, false));
      return;
    }
    reshapeDecision(node, labelBoxOf);
  };
  visit(graph, true);
}

function reshapeDecision(node: ElkNode, labelBoxOf: LabelBoxOf): void {
  if (!node.shape || !DECISION_SHAPES.has(node.shape) || node.look === 'handDrawn') return;
  const box = labelBoxOf(node);
  if (!box) return;
  const pad = typeof node.padding === 'number' ? node.padding : 0;
  const w = box.width + pad;
  const h = box.height + pad;
  if (typeof node.width !== 'number' || Math.abs(node.width - (w + h)) > 1) return;
  const H = h + w / 2;
  const W = 2 * H;
  box.polygon.setAttribute('points', `${W / 2},0 ${W},${-H / 2} ${W / 2},${-H} 0,${-H / 2}`);
  box.polygon.setAttribute('transform', `translate(${-W / 2 + 0.5}, ${H / 2})`);
  node.width = W;
  node.height = H;
  const owner = renderContext.nodes.get(node.id) ?? node;
  const intersect = (p: Point): Point => {
    const c = { x: Number(owner.x) || 0, y: Number(owner.y) || 0 };
    const k = Math.abs(p.x - c.x) / (W / 2) + Math.abs(p.y - c.y) / (H / 2);
    return k === 0 ? c : { x: c.x + (p.x - c.x) / k, y: c.y + (p.y - c.y) / k };
  };
  node.intersect = intersect;
  owner.intersect = intersect;
}

/** Refuses a graph that would take too long to lay out, with a message for the diagram's error box. */
export function checkGraphSize(graph: ElkNode): void {
  let nodes = 0;
  let edges = 0;
  let deepest = 0;
  // Explicit stack: the nesting itself is what may be too deep.
  const pending: [ElkNode, number][] = [[graph, 0]];
  while (pending.length) {
    const [n, depth] = pending.pop()!;
    edges += n.edges?.length ?? 0;
    deepest = Math.max(deepest, depth);
    for (const child of n.children ?? []) {
      nodes++;
      // A node with children of its own is a group: what it holds is one level deeper.
      if (child.children?.length) pending.push([child, depth + 1]);
      else edges += child.edges?.length ?? 0;
    }
  }
  const refused = tooLargeToLayOut(nodes, edges, deepest);
  if (refused) throw new Error(refused);
}

type LayoutFn = (graph: ElkNode, options?: unknown) => Promise<ElkNode>;
const WRAPPED = Symbol.for('lorvex.elkTweaks');

/**
 * Wraps the layout operation of an ELK class (once): the size check, ports, then the flowchart adjustments, then
 * ELK's layout, then the ports' removal.
 * @returns whether the class was wrapped by this call
 */
export function wrapElk(elkClass: { prototype: object }): boolean {
  const proto = elkClass.prototype as { layout: LayoutFn; [WRAPPED]?: boolean };
  if (proto[WRAPPED]) return false;
  const layout = proto.layout;
  const withFlowchart: LayoutFn = function (this: unknown, graph, options) {
    if (renderContext.type.startsWith('flowchart')) adjustFlowchart(graph);
    return layout.call(this, graph, options);
  };
  proto.layout = async function (this: unknown, graph: ElkNode, options?: unknown) {
    checkGraphSize(graph);
    addPorts(graph);
    try {
      const result = await withFlowchart.call(this, graph, options);
      if (result && result !== graph) removePorts(result);
      return result;
    } finally {
      removePorts(graph);
    }
  };
  proto[WRAPPED] = true;
  return true;
}

/** Mermaid's ELK layouts, each recording the render context before it draws. */
export function elkLayoutLoaders(): LayoutLoaderDefinition[] {
  return elkLayouts.map((def) => ({
    ...def,
    loader: async () => {
      const renderer = (await def.loader()) as { render: (...args: unknown[]) => Promise<void> };
      return {
        ...renderer,
        render: (data: unknown, svg: unknown, ...rest: unknown[]) => {
          recordContext(data as { type?: string; nodes?: ElkNode[] }, svg);
          return renderer.render(data, svg, ...rest);
        },
      };
    },
  })) as LayoutLoaderDefinition[];
}

wrapElk(ELK as unknown as { prototype: object });
