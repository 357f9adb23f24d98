/**
 * Drawing diagrams with Mermaid: one queue for the whole page (Mermaid's configuration and its scratch elements
 * are global) and a cache of results per theme and code, errors included.
 */
import type { Mermaid } from 'mermaid';
import { translate } from '../../common/i18n';
import { groupDepth, tooLargeToLayOut } from './layoutLimits';
import { withSafeFonts } from './fonts';
import { addGanttLegend } from './ganttLegend';
import { setsOwnColors, type ChartTheme } from './theme';

export type RenderResult = { svg: string } | { error: string };

/** Entries of the result caches; the first inserted goes first. */
export const CACHE_LIMIT = 200;

/**
 * Mermaid refuses longer code. Mermaid draws on the page's thread and ELK's layout of a large graph takes seconds, so
 * graphs beyond the layout limits are refused too (see `tooLargeToLayOut`).
 */
export const MAX_TEXT_SIZE = 50_000;

/** A map that drops its first-inserted entry when a new key would exceed the limit; reads do not refresh. */
export class BoundedCache<V> {
  private map = new Map<string, V>();
  constructor(private limit = CACHE_LIMIT) {}
  get(key: string): V | undefined {
    return this.map.get(key);
  }
  set(key: string, value: V): void {
    if (!this.map.has(key) && this.map.size >= this.limit) this.map.delete(this.map.keys().next().value!);
    this.map.set(key, value);
  }
  get size(): number {
    return this.map.size;
  }
  clear(): void {
    this.map.clear();
  }
}

const renderCache = new BoundedCache<RenderResult>();
let queue: Promise<unknown> = Promise.resolve();
let configKey: string | null = null;
let counter = 0;
let mermaidLoad: Promise<Mermaid> | null = null;

function loadMermaid(): Promise<Mermaid> {
  // Mermaid and ELK are most of the page's code: they load with the first diagram, not with the page.
  mermaidLoad ??= import('./diagrams').then(({ mermaid, elkLayoutLoaders }) => {
    mermaid.registerLayoutLoaders(elkLayoutLoaders());
    return mermaid;
  });
  return mermaidLoad;
}

/**
 * Draws a diagram, one at a time in the page; a cached result comes back at once.
 * @returns {svg} or {error: message}; never rejects
 */
export function renderChart(code: string, theme: ChartTheme): Promise<RenderResult> {
  const key = `${theme.key}\0${code}`;
  const hit = renderCache.get(key);
  if (hit) return Promise.resolve(hit);
  const job = queue.then(() => runJob(code, theme, key));
  queue = job.catch(() => undefined);
  return job.catch((e: unknown) => ({ error: messageOf(e) }));
}

const messageOf = (e: unknown): string =>
  e && typeof e === 'object' && 'message' in e ? String((e as Error).message) : String(e);

async function runJob(code: string, theme: ChartTheme, key: string): Promise<RenderResult> {
  const cached = renderCache.get(key);
  if (cached) return cached;
  const mermaid = await loadMermaid();
  const fallback = String((theme.config.themeVariables as Record<string, unknown> | undefined)?.fontFamily ?? '');
  const drawn = await withSafeFonts(code, (text) => mermaid.parse(text, { suppressErrors: true }), fallback);
  if (drawn === null) {
    const result = { error: translate('doc.chartFontUnsafe') };
    renderCache.set(key, result);
    return result;
  }
  // Parsed once ahead: the type chooses the configuration, and the size of a graph that ELK would lay out is
  // known before anything is drawn, so an oversized one costs no drawing.
  let type = '';
  let graph: { nodes?: { id?: string; parentId?: string }[]; edges?: unknown[] } | undefined;
  try {
    const diagram = await mermaid.mermaidAPI.getDiagramFromText(drawn);
    type = diagram.type ?? '';
    graph = (diagram.db as { getData?: () => typeof graph }).getData?.();
  } catch {
    type = '';
  }
  const elk = type !== 'mindmap';
  const refused = elk && graph ? tooLargeToLayOut(graph.nodes?.length ?? 0, graph.edges?.length ?? 0, groupDepth(graph.nodes ?? [])) : null;
  if (refused) {
    const result = { error: refused };
    renderCache.set(key, result);
    return result;
  }
  const extra = theme.typeCSS[type];
  const own = extra ? setsOwnColors(code, extra.colorKeys) : false;
  const typeText = extra ? (own ? extra.css : `${extra.css} ${extra.colorCss}`.trim()) : '';
  const nextKey = `${theme.key}\0${elk ? '' : 'noelk'}\0${typeText}${own ? '\0spec' : ''}`;
  if (nextKey !== configKey) {
    const config = structuredClone(theme.config) as Record<string, unknown>;
    config.maxTextSize = MAX_TEXT_SIZE;
    if (!elk) {
      delete config.layout;
      delete config.elk;
    }
    if (typeText) config.themeCSS = `${String(config.themeCSS ?? '')} ${typeText}`;
    if (own && extra) {
      for (const section of extra.specDrop ?? []) delete config[section];
      config.themeVariables = { ...(config.themeVariables as object), ...extra.specVars };
    }
    mermaid.initialize(config);
    configKey = nextKey;
  }
  const id = `mmd${++counter}`;
  let result: RenderResult;
  try {
    const { svg } = await mermaid.render(id, drawn);
    result = { svg: type === 'gantt' ? addGanttLegend(svg, theme.font) : svg };
  } catch (e) {
    result = { error: messageOf(e) };
  } finally {
    document.getElementById(`d${id}`)?.remove();
  }
  renderCache.set(key, result);
  return result;
}
