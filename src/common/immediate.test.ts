import { afterEach, describe, expect, it, vi } from 'vitest';
import { installImmediate } from './immediate';

type Immediate = { setImmediate?: (fn: (...a: unknown[]) => void, ...args: unknown[]) => number; clearImmediate?: (id: number) => void };
const win = window as unknown as Immediate;

describe('setImmediate for the pages', () => {
  afterEach(() => {
    delete win.setImmediate;
    delete win.clearImmediate;
  });

  it('runs callbacks in order with their arguments, skips cleared ones, and hides its messages from the page', async () => {
    delete win.setImmediate;
    expect(installImmediate(window)).toBe(true);
    const others = vi.fn();
    window.addEventListener('message', others);
    const ran: unknown[] = [];
    win.setImmediate!((a, b) => ran.push([a, b]), 1, 'x');
    const cleared = win.setImmediate!(() => ran.push('cleared'));
    win.setImmediate!(() => ran.push('last'));
    win.clearImmediate!(cleared);
    window.postMessage('for the page', '*');
    await vi.waitFor(() => expect(others).toHaveBeenCalled());
    await vi.waitFor(() => expect(ran).toEqual([[1, 'x'], 'last']));
    expect(others.mock.calls.map(([e]) => (e as MessageEvent).data)).toEqual(['for the page']);
    window.removeEventListener('message', others);
  });

  it('leaves a setImmediate that is already there', () => {
    const own = () => 0;
    win.setImmediate = own;
    expect(installImmediate(window)).toBe(false);
    expect(win.setImmediate).toBe(own);
  });
});
