/** The chart block: one mermaid fence drawn as a diagram in its frame, or an error box in its place. */
import type { Element as HastElement } from 'hast';
import { useContext, useEffect, useState, type Ref } from 'react';
import { translate } from '../../common/i18n';
import { BlockCopy } from '../components/BlockCopy';
import { textOfNodes } from '../textParts';
import { ChartFrameContext, DocPathContext } from '../contexts';
import type { CodeRendererProps } from '../engineOptions';
import { ChartFrame } from './ChartFrame';
import { chartFileAttr, loadChartFile } from './files';
import { chartHash, findChartFrame } from './hash';
import { BoundedCache, renderChart, type RenderResult } from './render';
import { chartConfig, useThemeVersion } from './theme';

/** Last result per theme, document (file diagrams), file and code: a re-mounted block shows it at once. */
const blockCache = new BoundedCache<RenderResult>();

/** The code element's `data*` properties in attribute form (the block's source offsets). */
function dataAttributes(code: HastElement): Record<string, string> {
  const attrs: Record<string, string> = {};
  for (const [key, value] of Object.entries(code.properties ?? {})) {
    if (!/^data[A-Z]/.test(key) || value === undefined || value === null || value === false) continue;
    attrs[key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)] = value === true ? '' : String(value);
  }
  return attrs;
}

/** Renders one mermaid fence. */
export function MdChart({ code, ref }: CodeRendererProps) {
  const raw = textOfNodes(code.children);
  // CRLF documents hash and draw like their LF twins.
  const lf = raw.replace(/\r\n?/g, '\n');
  const body = lf.endsWith('\n') ? lf.slice(0, -1) : lf;
  const info = ((code.data as { meta?: string | null } | undefined)?.meta ?? '').replace(/\r/g, '');
  const file = chartFileAttr(info);
  const frames = useContext(ChartFrameContext);
  const docPath = useContext(DocPathContext);
  const hash = chartHash(info, body);
  const index = frames ? frames.keys.indexOf(hash) : -1;
  const stored = findChartFrame(frames?.charts, hash, index, frames?.keys ?? []);
  useThemeVersion();
  const theme = chartConfig();
  const key = [theme.key, file ? (docPath ?? '') : '', file ?? '', body].join('\0');
  const [result, setResult] = useState<RenderResult | null>(() => blockCache.get(key) ?? null);

  useEffect(() => {
    let live = true;
    const run = async (): Promise<RenderResult> => {
      if (!file) return renderChart(body, theme);
      const loaded = await loadChartFile(file, docPath);
      if ('error' in loaded) return { error: translate('img.fileLoadFailed', { path: file }) };
      return renderChart(loaded.code, theme);
    };
    void run().then((res) => {
      blockCache.set(key, res);
      if (live) setResult(res);
    });
    return () => {
      live = false;
    };
    // The key holds everything the drawing depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const error = result && 'error' in result ? result.error : null;
  return (
    <pre
      ref={ref as Ref<HTMLPreElement>}
      className={error !== null ? 'chart chart-error' : 'chart'}
      data-chart={file ? 'file' : ''}
      data-meta={file ? info : undefined}
      {...dataAttributes(code)}
    >
      <code className="chart-src">{raw}</code>
      {error !== null ? (
        <div className="chart-view" data-ui="">
          <div className="chart-err-h">Error</div>
          <div className="chart-err-msg">{error}</div>
          <BlockCopy text={error} />
        </div>
      ) : (
        <ChartFrame
          svg={result && 'svg' in result ? result.svg : ''}
          frame={stored ? { w: stored.w, h: stored.h } : null}
          colors={theme.frame}
          onFrame={
            frames
              ? (size) => frames.set(hash, index, size, stored && stored.key !== hash ? stored.key : undefined)
              : undefined
          }
        />
      )}
    </pre>
  );
}
