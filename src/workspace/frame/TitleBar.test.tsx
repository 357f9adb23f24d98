import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../../common/bridge';
import { installFakeBridge, type FakeBridge } from '../../common/testing/fakeBridge';
import { setLanguage } from '../../common/i18n';
import { TitleBar, openSettings, type TitleBarActions } from './TitleBar';
import { TooltipProvider } from '../ui/Tooltip';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeBridge;
let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  setLanguage('en');
  fake = installFakeBridge();
  host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  setBridge(null);
});

const actions = (over: Partial<TitleBarActions> = {}): TitleBarActions => ({
  canSave: false,
  canUndo: false,
  canRedo: false,
  onSave: vi.fn(),
  onUndo: vi.fn(),
  onRedo: vi.fn(),
  onOpenSettings: vi.fn(),
  onOpenFeedback: vi.fn(),
  ...over,
});

async function render(a: TitleBarActions) {
  await act(async () =>
    root.render(
      <TooltipProvider>
        <TitleBar actions={a} />
      </TooltipProvider>,
    ),
  );
}
const btn = (name: string) => host.querySelector<HTMLButtonElement>(`[data-header-btn="${name}"], [data-win-btn="${name}"]`)!;

describe('title bar', () => {
  it.each([
    // [canSave, canUndo, canRedo]
    [false, false, false],
    [true, false, true],
    [true, true, true],
  ])('enables save %s, undo %s, redo %s as told', async (canSave, canUndo, canRedo) => {
    const a = actions({ canSave, canUndo, canRedo });
    await render(a);
    expect([btn('save').disabled, btn('undo').disabled, btn('redo').disabled]).toEqual([!canSave, !canUndo, !canRedo]);
    act(() => btn('save').click());
    expect(a.onSave).toHaveBeenCalledTimes(canSave ? 1 : 0);
  });

  it('runs the window operations without waiting', async () => {
    await render(actions());
    act(() => btn('minimize').click());
    act(() => btn('maximize').click());
    act(() => btn('close').click());
    // With no close-request handler on the page the host destroys the window.
    expect(fake.currentWindow.ops.map((o) => o.op)).toEqual(['minimize', 'toggleMaximize', 'close', 'destroy']);
  });

  it('names the middle button after the window state, asking again on every resize', async () => {
    await render(actions());
    expect(btn('maximize').getAttribute('aria-label')).toBe('Maximize');
    fake.currentWindow.state.maximized = true;
    await act(async () => void fake.fire('window:resized'));
    expect(btn('maximize').getAttribute('aria-label')).toBe('Restore');
    fake.currentWindow.state.maximized = false;
    await act(async () => void fake.fire('window:resized'));
    expect(btn('maximize').getAttribute('aria-label')).toBe('Maximize');
  });

  it('drags when the pointer moves after a press on the empty area, and toggles on a double click there', async () => {
    await render(actions());
    const bar = host.querySelector('header')!;
    const fireOn = (target: Element, type: string, init: MouseEventInit = {}) =>
      act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, ...init })));
    const ops = () => fake.currentWindow.ops.map((o) => o.op);
    // a click without a move drags nothing
    fireOn(bar, 'mousedown', { detail: 1, buttons: 1 });
    fireOn(bar, 'mouseup', { detail: 1 });
    fireOn(bar, 'mousemove', { buttons: 1 });
    expect(ops()).toEqual([]);
    // press and move: one drag
    fireOn(bar, 'mousedown', { detail: 1, buttons: 1 });
    fireOn(bar, 'mousemove', { buttons: 1 });
    fireOn(bar, 'mousemove', { buttons: 1 });
    expect(ops()).toEqual(['startDragging']);
    // never from a button
    fireOn(btn('settings'), 'mousedown', { detail: 1, buttons: 1 });
    fireOn(btn('settings'), 'mousemove', { buttons: 1 });
    fireOn(bar, 'dblclick', { detail: 2 });
    fireOn(btn('settings'), 'dblclick', { detail: 2 });
    expect(ops()).toEqual(['startDragging', 'toggleMaximize']);
  });

  it('shows feedback and settings only when given', async () => {
    await render(actions({ onOpenFeedback: undefined, onOpenSettings: undefined }));
    expect(btn('feedback')).toBeNull();
    expect(btn('settings')).toBeNull();
    expect(host.querySelector('[data-header-sep]')).not.toBeNull();
  });

  it('opens the settings window, ignoring a failure', async () => {
    fake.handle('open_settings', () => {
      throw new Error('no window');
    });
    const count = vi.fn();
    openSettings(count);
    await Promise.resolve();
    expect(count).toHaveBeenCalled();
    expect(fake.commands()).toEqual(['open_settings']);
  });
});
