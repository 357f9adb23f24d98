import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../../common/i18n';
import { ContextMenu, allowsWebviewMenu, docMenuItems, menuPosition, type MenuRecord } from './ContextMenu';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('menu placement', () => {
  const items = (n: number, seps = 0): MenuRecord['items'] => [
    ...Array.from({ length: n }, (_, i) => ({ label: `i${i}`, run: () => undefined })),
    ...Array.from({ length: seps }, () => ({ sep: true as const })),
  ];
  it.each([
    // [x, y, items, separators, left, top] in an 800 x 600 window; height = 10 + 13 per separator + 32 per item
    [100, 100, 3, 0, 100, 100],
    [700, 100, 3, 0, 560, 100],
    [100, 580, 3, 0, 100, 494],
    [790, 590, 5, 1, 560, 417],
  ])('at (%i, %i) with %i items and %i separators opens at (%i, %i)', (x, y, n, seps, left, top) => {
    expect(menuPosition({ x, y, items: items(n, seps) }, 800, 600)).toEqual({ left, top });
  });
});

describe('document menu', () => {
  beforeEach(() => setLanguage('en'));
  const ops = { hasActiveTab: true, canUndo: true, canRedo: false, copyAs: vi.fn(), selectDocument: vi.fn(), undoRedo: vi.fn() };
  it('offers the copy items with a selection', () => {
    const items = docMenuItems(2, true, ops);
    expect(items.map((i) => (i.sep ? '-' : [i.label, i.keys, !!i.disabled]))).toEqual([
      ['Copy as Markdown', 'Ctrl+C', false],
      ['Copy as text', 'Ctrl+Shift+C', false],
    ]);
  });
  it.each([
    // [has active tab, can undo, can redo, disabled flags of select all, undo, redo]
    [true, true, false, [false, false, true]],
    [false, false, false, [true, true, true]],
    [true, false, true, [false, true, false]],
  ])('without a selection (tab %s, undo %s, redo %s)', (hasActiveTab, canUndo, canRedo, disabled) => {
    const items = docMenuItems(2, false, { ...ops, hasActiveTab, canUndo, canRedo });
    expect(items.map((i) => (i.sep ? '-' : i.label))).toEqual(['Select all', 'Undo', 'Redo']);
    expect(items.map((i) => !i.sep && !!i.disabled)).toEqual(disabled);
  });
  it('disables items whose operation is not there yet', () => {
    const items = docMenuItems(1, false, { hasActiveTab: true, canUndo: true, canRedo: true });
    expect(items.every((i) => !i.sep && i.disabled)).toBe(true);
  });
});

describe('context menu element', () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.body.appendChild(document.createElement('div'));
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  const render = (onClose: () => void, run = vi.fn()) => {
    const menu: MenuRecord = {
      x: 10,
      y: 10,
      items: [{ label: 'One', keys: 'Ctrl+1', run }, { sep: true }, { label: 'Two', disabled: true, run }],
    };
    act(() => root.render(<ContextMenu menu={menu} onClose={onClose} />));
    return run;
  };

  it('closes, then runs an enabled item; a disabled one does nothing', () => {
    const order: string[] = [];
    const run = render(() => order.push('close'), vi.fn(() => order.push('run')));
    const [one, two] = host.querySelectorAll<HTMLButtonElement>('[data-ctx-item]');
    act(() => two.click());
    expect(run).not.toHaveBeenCalled();
    act(() => one.click());
    expect(order).toEqual(['close', 'run']);
    expect(host.querySelectorAll('[data-ctx-sep]').length).toBe(1);
  });

  it.each([
    ['a press elsewhere', () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))],
    ['Escape', () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
    ['a scroll anywhere', () => host.dispatchEvent(new Event('scroll'))],
  ])('closes on %s', (_, act2) => {
    const onClose = vi.fn();
    render(onClose);
    act(act2);
    expect(onClose).toHaveBeenCalled();
  });

  it('stays open on a press inside it', () => {
    const onClose = vi.fn();
    render(onClose);
    const menu = host.querySelector('[data-ctx-menu]')!;
    act(() => void menu.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true })));
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('the webview menu', () => {
  it.each([
    ['<input>', 'input', true],
    ['<textarea>', 'textarea', true],
    ['<div contenteditable><b>x</b></div>', 'b', true],
    ['<p>text</p>', 'p', false],
    ['<button>x</button>', 'button', false],
  ])('in %s: %s', (html, selector, allowed) => {
    const box = document.body.appendChild(document.createElement('div'));
    box.innerHTML = html;
    const el = box.querySelector(selector)!;
    // jsdom does not compute isContentEditable
    if (el.closest('[contenteditable]')) Object.defineProperty(el, 'isContentEditable', { value: true });
    expect(allowsWebviewMenu(el)).toBe(allowed);
    box.remove();
  });
});
