// The skill file teaches agents our dialect: it must stay true to what the renderer does.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import { installFakeBridge } from '../testing/fakeBridge';
import { setBridge } from '../bridge';
import { DocPathContext } from '../../render/contexts';
import { createEngine, htmlAsTextNotice } from '../../render/pipeline';
import { allowedHtmlAttributes, allowedHtmlTags } from '../../render/rawHtml';
import { tableDialect } from '../../render/table';
import { formatCell } from '../../render/table/formats';
import { SKILL_TEXT } from './skill';

// Drawing needs a real page: a stand-in draws every diagram that Mermaid's parser accepts.
vi.mock('../../render/mermaid/render', async (original) => ({
  ...(await original<typeof import('../../render/mermaid/render')>()),
  renderChart: async (code: string) => {
    const mermaid = (await import('mermaid')).default;
    try {
      await mermaid.parse(code);
      return { svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"></svg>' };
    } catch (e) {
      return { error: String(e) };
    }
  },
}));
const { chartOptions } = await import('../../render/mermaid');
const engine = createEngine({ ...chartOptions, tableDialect });
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => setBridge(null));

/**
 * The Markdown samples: the bodies of the fences of the language "markdown" (three or four backticks), except the
 * forms under "Syntax:", whose angle-bracket parts are placeholders.
 */
function samples(): string[] {
  const out: string[] = [];
  const fence = /(?:^|\n)([^\n]*)\n\n(`{3,4})markdown\n([\s\S]*?)\n\2(?=\n)/g;
  for (const m of SKILL_TEXT.matchAll(fence)) if (m[1] !== 'Syntax:') out.push(m[3]);
  return out;
}

/** The rows of the Markdown table that follows a header line. */
function tableAfter(header: string): string[][] {
  const start = SKILL_TEXT.indexOf(`${header}\n`);
  const rows: string[][] = [];
  for (const line of SKILL_TEXT.slice(start).split('\n').slice(2)) {
    if (!line.startsWith('|')) break;
    rows.push(line.split('|').slice(1, -1).map((c) => c.trim().replace(/^`|`$/g, '')));
  }
  return rows;
}

describe('SKILL_TEXT', () => {
  it('names every raw HTML tag and attribute that renders', () => {
    const named = new Set(SKILL_TEXT.match(/`[a-z0-9]+`/g)!.map((w) => w.slice(1, -1)));
    expect([...allowedHtmlTags].filter((t) => !named.has(t))).toEqual([]);
    expect([...allowedHtmlAttributes].filter((a) => !named.has(a))).toEqual([]);
  });

  it('shows the display the renderer gives for each sample format code', () => {
    setLanguage('en');
    const rows = tableAfter('| Code | Value | Display (English) |');
    expect(rows).toHaveLength(8);
    for (const [code, value, shown] of rows) expect([code, formatCell(code, value)]).toEqual([code, shown]);
  });

  it('every sample renders: no HTML shown as text, no comment left visible, no error box', async () => {
    const list = samples();
    expect(list.length).toBeGreaterThan(10);
    installFakeBridge().handle('read_text_file', () => 'flowchart TD\n  A --> B\n');
    for (const sample of list) {
      const { content, data } = engine.renderMarkdown(sample);
      expect([sample, htmlAsTextNotice(data)]).toEqual([sample, null]);
      const host = document.createElement('article');
      document.body.append(host);
      const root = createRoot(host);
      await act(async () => root.render(<DocPathContext.Provider value="/docs/d.md">{content}</DocPathContext.Provider>));
      // Every diagram drawn or refused before looking.
      for (let i = 0; i < 500 && [...host.querySelectorAll('pre.chart')].some((c) => !c.querySelector('svg, .chart-err-msg')); i++) {
        await act(async () => new Promise((r) => setTimeout(r, 10)));
      }
      expect(host.querySelectorAll('pre.chart:not(:has(svg)):not(:has(.chart-err-msg))')).toHaveLength(0);
      expect([sample, host.querySelector('.chart-error')?.textContent ?? null]).toEqual([sample, null]);
      expect([sample, host.textContent!.includes('<!--')]).toEqual([sample, false]);
      act(() => root.unmount());
      host.remove();
    }
  });
});
