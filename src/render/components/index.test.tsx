import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { CollapsedContext } from '../contexts';
import { setNoticeReceiver } from '../notice';
import { createEngine } from '../pipeline';
import { renderContent } from '../testing/engine';
import { renderDom } from '../testing/dom';
import type { HNode } from '../tree';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('code blocks', () => {
  test('the header shows only the first word of the info string', () => {
    const doc = renderDom('```ts twoslash\nx\n```\n');
    expect(doc.querySelector('pre > .blk-hd[data-ui] > .blk-lang')!.textContent).toBe('ts');
    expect(doc.querySelector('pre > code')!.className).toBe('language-ts');
  });

  test('an indented block gets a copy button and no language', () => {
    const doc = renderDom('    code\n');
    expect(doc.querySelector('.blk-hd .blk-ctl[data-ui] button[aria-label="Copy"]')).not.toBeNull();
    expect(doc.querySelector('.blk-lang')).toBeNull();
  });

  test('a language with a registered renderer is drawn by it with the code element', () => {
    const seen: HNode[] = [];
    const engine = createEngine({
      codeRenderers: {
        testchart: ({ code }) => {
          seen.push(code as HNode);
          return <pre className="chart" data-codepos={String(code.properties?.dataCodepos)} />;
        },
      },
    });
    const doc = renderDom('```testchart\nA\n```\n', undefined, undefined, engine);
    expect(doc.querySelector('pre.chart')!.getAttribute('data-codepos')).toBe('0:18');
    expect(seen[0].tagName).toBe('code');
  });
});

describe('sections and headings', () => {
  test('a collapsed section counts its hidden elements on its heading', () => {
    const source = '# a\n\none\n\ntwo\n\n## b\n\nthree\n';
    const doc = renderDom(source, undefined, (content) => (
      <CollapsedContext.Provider value={new Set(['0'])}>{content}</CollapsedContext.Provider>
    ));
    const section = doc.querySelector('section[data-secid="0"]')!;
    expect(section.classList.contains('collapsed')).toBe(true);
    expect(section.querySelector('h1')!.getAttribute('data-hidden-count')).toBe('3');
    expect(doc.querySelector('section[data-secid="1"]')!.classList.contains('collapsed')).toBe(false);
  });

  test('every heading starts with its fold toggle', () => {
    const toggle = renderDom('## a\n').querySelector('h2 > span.md-toggle:first-child')!;
    expect(toggle.getAttribute('data-ui')).toBe('');
    expect(toggle.getAttribute('role')).toBe('button');
    expect(toggle.getAttribute('aria-label')).toBe('Collapse');
    expect(toggle.textContent).toBe('');
  });
});

describe('links and task boxes', () => {
  test.each([
    ['[a](https://x.org)', true],
    ['[a](HTTP://x.org)', true],
    ['<https://x.org>', true],
    ['[a](mailto:a@b.c)', false],
    ['[a](notes/b.md)', false],
    ['[a](#top)', false],
  ])('%s has a copy button: %s', (md, copy) => {
    const doc = renderDom(md + '\n');
    expect(doc.querySelector('a + button[data-ui][aria-label="Copy URL"]') !== null).toBe(copy);
  });

  test('a task box is read-only, out of the tab order and marked as interface', () => {
    const box = renderDom('- [x] done\n').querySelector('input')!;
    expect(box.hasAttribute('disabled')).toBe(false);
    expect(box.hasAttribute('readonly')).toBe(true);
    expect(box.getAttribute('tabindex')).toBe('-1');
    expect(box.hasAttribute('data-ui')).toBe(true);
  });
});

describe('tables', () => {
  test('the dialect hook marks the table and header cells; the renderers add their controls', () => {
    const engine = createEngine({
      tableDialect: {
        remark: () => {},
        rehype: (tree) => {
          const visit = (node: HNode) => {
            if (node.tagName === 'table') node.properties = { ...node.properties, dataActive: '' };
            if (node.tagName === 'th') {
              const col = (node.properties!.dataCellpos as string).startsWith('2') ? 0 : 1;
              node.properties = { ...node.properties, dataTerm: '', dataFilter: '', ...(col === 0 ? { dataFiltered: '' } : { dataSort: 'desc' }) };
            }
            node.children?.forEach(visit);
          };
          visit(tree);
        },
      },
    });
    const doc = renderDom('| a | b |\n|---|---|\n| 1 | 2 |\n', undefined, undefined, engine);
    const caption = doc.querySelector('table > caption:first-child[data-tcap][data-ui]')!;
    expect(caption.querySelector('button[data-treset][aria-label="Reset view"]')).not.toBeNull();
    const [a, b] = doc.querySelectorAll('th');
    expect(a.querySelector('button[data-tfilter] svg')!.getAttribute('class')).toContain('list-filter');
    expect(b.querySelector('button[data-tfilter] svg')!.getAttribute('class')).toContain('arrow-down');
    expect(a.querySelector('span[data-tgrip][data-ui]')).not.toBeNull();
  });

  test('without a dialect a table has no controls', () => {
    const doc = renderDom('| a |\n|---|\n', undefined, undefined, createEngine());
    expect(doc.querySelector('caption, [data-tfilter], [data-tgrip]')).toBeNull();
  });
});

describe('copying', () => {
  let container: HTMLDivElement;
  let root: Root;
  const writeText = vi.fn<(text: string) => Promise<void>>();
  const notices: unknown[][] = [];
  beforeEach(() => {
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    writeText.mockReset().mockResolvedValue(undefined);
    notices.length = 0;
    setNoticeReceiver((...args) => notices.push(args));
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    setNoticeReceiver(null);
  });

  test('the code copy button copies the text without its final line break, without reaching the document', async () => {
    const outer = vi.fn();
    act(() => root.render(<div onClick={outer}>{renderContent('```js\na\nb\n```\n')}</div>));
    // Until used, the style sheet paints its icon: no elements of its own.
    expect(container.querySelector('.blk-ctl button')!.childElementCount).toBe(0);
    await act(async () => container.querySelector<HTMLButtonElement>('.blk-ctl button')!.click());
    expect(writeText).toHaveBeenCalledWith('a\nb');
    expect(outer).not.toHaveBeenCalled();
    expect(notices).toEqual([['Copied to clipboard', undefined, 'done']]);
    expect(container.querySelector('.blk-ctl svg')!.getAttribute('class')).toContain('clipboard-check');
  });

  test('the link copy button copies the href; a failure is silent', async () => {
    writeText.mockRejectedValue(new Error('denied'));
    act(() => root.render(renderContent('[a](https://x.org/p)\n')));
    await act(async () => container.querySelector<HTMLButtonElement>('a + button')!.click());
    expect(writeText).toHaveBeenCalledWith('https://x.org/p');
    expect(notices).toEqual([]);
  });

  test('the browser cannot toggle a task box', () => {
    act(() => root.render(renderContent('- [ ] todo\n')));
    const box = container.querySelector('input')!;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    act(() => void box.dispatchEvent(event));
    // A prevented click is undone by the browser; the box's state then follows only the source.
    expect(event.defaultPrevented).toBe(true);
  });
});
