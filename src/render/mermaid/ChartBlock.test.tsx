import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { installFakeBridge } from '../../common/testing/fakeBridge';
import { ChartFrameContext, DocPathContext, type ChartFrameState } from '../contexts';
import { createEngine } from '../pipeline';
import { chartHash, chartHashes } from './hash';

// Drawing needs a real page: a stand-in answers with a fixed drawing, or an error for code starting with "bad".
const drawn: string[] = [];
vi.mock('./render', async (original) => ({
  ...(await original<typeof import('./render')>()),
  renderChart: async (code: string) => {
    drawn.push(code);
    return code.startsWith('bad')
      ? { error: 'Parse error on line 1' }
      : { svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100"><style>#m{fill:red}</style></svg>' };
  },
}));
const { chartOptions } = await import('./index');
const engine = createEngine(chartOptions);
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  drawn.length = 0;
});

async function mount(source: string, frames: ChartFrameState | null = null) {
  const host = document.createElement('article');
  host.className = 'doc';
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => {
    root.render(
      <DocPathContext.Provider value="/docs/d.md">
        <ChartFrameContext.Provider value={frames}>{engine.renderMarkdown(source).content}</ChartFrameContext.Provider>
      </DocPathContext.Provider>,
    );
  });
  await act(async () => new Promise((r) => setTimeout(r, 10)));
  cleanup = () => {
    root.unmount();
    host.remove();
  };
  return host;
}

describe('MdChart', () => {
  test('a diagram, a failing one and a missing file: each in place, the text around renders', async () => {
    installFakeBridge().handle('read_text_file', () => {
      throw 'No such file or directory (os error 2)';
    });
    const source = '# T\n\n```mermaid\nflowchart TD\n  A --> B\n```\n\n```mermaid\nbad code\n```\n\n```mermaid file="c/x y.mmd"\nignored\n```\n\nEnd.\n';
    const doc = await mount(source);
    const [ok, bad, file] = [...doc.querySelectorAll('pre.chart')];
    expect(ok.className).toBe('chart');
    expect(ok.getAttribute('data-chart')).toBe('');
    expect(ok.hasAttribute('data-meta')).toBe(false);
    const [start, end] = ok.getAttribute('data-codepos')!.split(':').map(Number);
    expect(source.slice(start, end)).toMatch(/^```mermaid[\s\S]*```$/);
    expect(ok.querySelector('code.chart-src')!.textContent).toBe('flowchart TD\n  A --> B\n');
    // The drawing, and the style sheet Mermaid writes into it, stay in a shadow tree: the sheet styles nothing else.
    expect(ok.querySelector('.chart-view .chart-svg')!.shadowRoot!.querySelector('svg style')).not.toBeNull();
    expect(doc.querySelector('style')).toBeNull();

    expect(bad.className).toBe('chart chart-error');
    expect(bad.querySelector('.chart-err-h')!.textContent).toBe('Error');
    expect(bad.querySelector('.chart-err-msg')!.textContent).toBe('Parse error on line 1');

    expect(file.getAttribute('data-chart')).toBe('file');
    expect(file.getAttribute('data-meta')).toBe('file="c/x y.mmd"');
    expect(file.querySelector('.chart-err-msg')!.textContent).toBe('Could not load the file: c/x y.mmd');
    // The fence's own code is not drawn when a file is named.
    expect(drawn).not.toContain('ignored');
    expect(doc.textContent).toContain('End.');
  });

  test('the grip stores under the hash of the LF text and replaces the entry found by position', async () => {
    const crlf = '```mermaid\r\nflowchart TD\r\n  A --> C\r\n```\r\n';
    const keys = chartHashes(crlf);
    const hash = chartHash('', 'flowchart TD\n  A --> C');
    expect(keys).toEqual([hash]);
    const set = vi.fn();
    const doc = await mount(crlf, { charts: { '0badc0de': { i: 0, w: 640, h: 320 } }, keys, set });
    const view = doc.querySelector<HTMLElement>('.chart-view')!;
    // The stored size was found by position.
    expect(view.style.height).toBe('320px');
    await act(async () => {
      doc.querySelector('[data-chart-grip]')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    expect(set).toHaveBeenCalledWith(hash, 0, null, '0badc0de');
  });

  test('a diagram moved by an edit above keeps its drawing, its range moved', async () => {
    const fence = '```mermaid\nflowchart TD\n  A --> B\n```\n';
    const doc = document.createElement('article');
    document.body.append(doc);
    const root = createRoot(doc);
    cleanup = () => {
      root.unmount();
      doc.remove();
    };
    await act(async () => root.render(engine.renderMarkdown(`A.\n\n${fence}`).content));
    const chart = doc.querySelector('pre.chart')!;
    const text = `A longer.\n\n${fence}`;
    await act(async () => root.render(engine.renderMarkdown(text).content));
    expect(doc.querySelector('pre.chart')).toBe(chart);
    expect(chart.getAttribute('data-codepos')).toBe(`${text.indexOf('```')}:${text.length - 1}`);
  });

  test('without a frame context there is no grip', async () => {
    const doc = await mount('```mermaid\nflowchart TD\n  A --> B\n```\n');
    expect(doc.querySelector('[data-chart-ctl]')).not.toBeNull();
    expect(doc.querySelector('[data-chart-grip]')).toBeNull();
  });
});
