import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { UpdateDialog } from './UpdateDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  document.body.innerHTML = '';
});

function show(ready: boolean) {
  const onDecide = vi.fn();
  root = createRoot(document.body.appendChild(document.createElement('div')));
  act(() => root!.render(<UpdateDialog ready={ready} version="9.9.9" current="1.0.12" onDecide={onDecide} />));
  const q = (sel: string) => document.querySelector<HTMLElement>(sel);
  return { onDecide, q };
}

describe('UpdateDialog', () => {
  it('offers the download or the restart', () => {
    const rows = [
      { ready: false, mark: '[data-update-ask]', title: 'New version 9.9.9 is available', go: 'Update',
        body: 'Current version1.0.12New version9.9.9' },
      { ready: true, mark: '[data-update-ready]', title: 'The update is ready', go: 'Restart and update',
        body: 'Restarting will update the app to version 9.9.9.' },
    ];
    for (const row of rows) {
      const { q } = show(row.ready);
      expect(q(row.mark)).not.toBeNull();
      expect(q('h2')?.textContent).toBe(row.title);
      expect(q('[data-update-go]')?.textContent).toBe(row.go);
      expect(document.activeElement).toBe(q('[data-update-go]'));
      expect(q(row.mark)?.textContent).toContain(row.body);
      expect(q('[data-update-later]')?.textContent).toBe('Later');
      act(() => root!.unmount());
      root = null;
    }
  });

  it('answers once: the main button true, Later and Escape false', () => {
    const a = show(false);
    act(() => a.q('[data-update-go]')!.click());
    act(() => a.q('[data-update-later]')?.click());
    expect(a.onDecide.mock.calls).toEqual([[true]]);
    act(() => root!.unmount());

    const b = show(true);
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(b.onDecide.mock.calls).toEqual([[false]]);
  });
});
