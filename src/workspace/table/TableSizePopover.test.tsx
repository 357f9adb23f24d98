import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { setLanguage } from '../../common/i18n';
import { TooltipProvider } from '../ui/Tooltip';
import { TableSizePopover } from './TableSizePopover';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  setLanguage('en');
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function mount() {
  const onInsert = vi.fn();
  const onClose = vi.fn();
  act(() =>
    root.render(
      <TooltipProvider>
        <TableSizePopover x={10} y={20} onInsert={onInsert} onClose={onClose} />
      </TooltipProvider>,
    ),
  );
  const field = (name: string) => host.querySelector<HTMLInputElement>(`[data-table-${name}]`)!;
  return { onInsert, onClose, rows: field('rows'), cols: field('cols') };
}

const key = (el: Element, k: string) => act(() => void el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true })));

test.each([
  ['2', '2', 'Enter in the rows field', [2, 2]],
  ['', '0', 'Enter in the columns field', [2, 2]],
  ['150', '31', 'the Insert button', [99, 30]],
  ['1', '1', 'the Insert button', [2, 1]],
] as const)('rows %j and columns %j by %s insert %j', (rows, cols, how, size) => {
  const box = mount();
  expect(document.activeElement).toBe(box.rows);
  box.rows.value = rows;
  box.cols.value = cols;
  if (how === 'the Insert button') act(() => host.querySelector<HTMLButtonElement>('[data-table-insert]')!.click());
  else key(how === 'Enter in the rows field' ? box.rows : box.cols, 'Enter');
  expect(box.onInsert.mock.calls).toEqual([size]);
  expect(box.onClose).not.toHaveBeenCalled();
});

test('Escape closes; keys typed in the fields stay there', () => {
  const box = mount();
  const reached = vi.fn();
  document.addEventListener('keydown', reached);
  key(box.cols, 'a');
  key(box.rows, 'Escape');
  document.removeEventListener('keydown', reached);
  expect(box.onClose).toHaveBeenCalledTimes(1);
  expect(box.onInsert).not.toHaveBeenCalled();
  expect(reached).not.toHaveBeenCalled();
});
