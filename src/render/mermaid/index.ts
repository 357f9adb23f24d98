/**
 * Mermaid diagrams in documents: an engine built with `chartOptions` draws `mermaid` fences as diagrams and empties
 * the diagram-file cache with the image caches.
 */
import { createElement, useMemo, type ReactNode } from 'react';
import type { DocRecord } from '../../common/config';
import { ChartFrameContext, type ChartFrame, type ChartFrameState } from '../contexts';
import type { EngineOptions } from '../engineOptions';
import { MdChart } from './ChartBlock';
import { clearChartFileCache } from './files';
import { chartHashes, updateCharts } from './hash';

/** The engine options of diagrams: their renderer and their file cache. */
export const chartOptions = { codeRenderers: { mermaid: MdChart }, cacheClearers: [clearChartFileCache] } satisfies EngineOptions;

/** What the workspace's frame writer needs of the settings store. */
export interface DocRecordStore {
  docsRef: { readonly current: Record<string, DocRecord> };
  setDocRecord: (path: string, record: DocRecord | null | undefined) => void;
}

/**
 * The workspace's frame writer (`onChartSize`): stores or removes a diagram's frame size in the document's record.
 * @param store the window's settings store
 */
export function chartSizeWriter(store: DocRecordStore) {
  return (path: string, hash: string, index: number, frame: { w: number; h: number } | null, replace?: string | null) => {
    const record = { ...(store.docsRef.current[path] ?? {}) };
    const charts = updateCharts(record.charts, hash, index, frame, replace);
    // A reset of a frame that was never resized changes nothing and writes nothing.
    if (JSON.stringify(charts) === JSON.stringify(record.charts)) return;
    if (charts) record.charts = charts;
    else delete record.charts;
    store.setDocRecord(path, record);
  };
}

/**
 * Provides a document's stored frame sizes (`chartSizes`) and the writer (`onChartSize`) to its chart blocks.
 * @param source the document's text: its diagrams' hashes place frames that moved with an edit
 */
export function ChartFramesProvider(props: {
  path: string;
  source: string | null;
  chartSizes: Record<string, ChartFrame> | undefined;
  onChartSize: ReturnType<typeof chartSizeWriter>;
  children: ReactNode;
}) {
  const { path, source, chartSizes, onChartSize } = props;
  // The hashes are read from the text only when a diagram asks: most documents have none, and a long text would
  // hold up its first showing.
  const hashes = useMemo(() => {
    let known: string[] | null = null;
    return () => (known ??= source ? chartHashes(source) : []);
  }, [source]);
  const value = useMemo<ChartFrameState>(
    () => ({
      charts: chartSizes ?? {},
      get keys() {
        return hashes();
      },
      set: (hash, index, size, previous) => onChartSize(path, hash, index, size, previous),
    }),
    [chartSizes, hashes, onChartSize, path],
  );
  return createElement(ChartFrameContext.Provider, { value }, props.children);
}
