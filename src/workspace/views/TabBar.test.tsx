import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../../common/i18n';
import type { Tab } from '../model';
import { TabBar, type TabBarProps } from './TabBar';
import { TooltipProvider } from '../ui/Tooltip';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  setLanguage('en');
  host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const tab = (path: string, dirty = false): Tab => ({
  path,
  name: path.split('/').pop()!,
  content: null,
  source: '',
  saved: '',
  dirty,
  mtime: null,
  locked: true,
});

function render(over: Partial<TabBarProps> = {}) {
  const props: TabBarProps = {
    tabs: [tab('/d/a.md'), tab('/d/b.md', true), tab('/d/c.md')],
    activePath: '/d/a.md',
    onActivate: vi.fn(),
    onClose: vi.fn(),
    onNewTab: vi.fn(),
    onMove: vi.fn(),
    onDropIn: vi.fn(),
    onTabMenu: vi.fn(),
    dragTab: null,
    setDragTab: vi.fn(),
    ...over,
  };
  act(() =>
    root.render(
      <TooltipProvider>
        <TabBar {...props} />
      </TooltipProvider>,
    ),
  );
  return props;
}
const tabEl = (path: string) => host.querySelector<HTMLElement>(`[role="tab"][aria-label="${path}"]`)!;
const click = (el: Element, init: MouseEventInit = {}) =>
  act(() => void el.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0, ...init })));

describe('tab bar', () => {
  it('shows names, the unsaved mark and the active tab', () => {
    render();
    expect([...host.querySelectorAll('[role="tab"]')].map((t) => t.textContent)).toEqual(['a.md', 'b.md*', 'c.md']);
    expect(tabEl('/d/a.md').getAttribute('aria-selected')).toBe('true');
    expect(host.querySelector('[data-tab-dirty]')!.getAttribute('aria-label')).toBe('Unsaved');
  });

  it('activates on a plain click and selects with Ctrl and Shift', () => {
    const p = render();
    click(tabEl('/d/c.md'), { ctrlKey: true });
    expect(tabEl('/d/c.md').hasAttribute('data-multiselected')).toBe(true);
    expect(p.onActivate).not.toHaveBeenCalled();
    click(tabEl('/d/b.md'), { shiftKey: true });
    expect(['/d/a.md', '/d/b.md', '/d/c.md'].map((x) => tabEl(x).hasAttribute('data-multiselected'))).toEqual([true, true, false]);
    // the close button closes the group of a selected tab, and only that tab otherwise
    click(tabEl('/d/b.md').querySelector('[data-tab-close]')!);
    expect(p.onClose).toHaveBeenLastCalledWith(['/d/a.md', '/d/b.md']);
    click(tabEl('/d/c.md').querySelector('[data-tab-close]')!);
    expect(p.onClose).toHaveBeenLastCalledWith(['/d/c.md']);
    expect(p.onActivate).not.toHaveBeenCalled();
    click(tabEl('/d/c.md'));
    expect(p.onActivate).toHaveBeenCalledWith('/d/c.md');
    expect(host.querySelectorAll('[data-multiselected]').length).toBe(0);
  });

  it('opens the tab menu with the group at the pointer', () => {
    const p = render();
    click(tabEl('/d/b.md'), { ctrlKey: true });
    click(tabEl('/d/c.md'), { ctrlKey: true });
    act(() => void tabEl('/d/c.md').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 40, clientY: 12 })));
    expect(p.onTabMenu).toHaveBeenCalledWith('/d/c.md', ['/d/b.md', '/d/c.md'], 40, 12);
  });

  it('offers the new-tab button only with tabs', () => {
    const p = render();
    click(host.querySelector('[data-new-tab]')!);
    expect(p.onNewTab).toHaveBeenCalled();
    render({ tabs: [], activePath: null });
    expect(host.querySelector('[data-new-tab]')).toBeNull();
  });

  it('dims the tabs being dragged', () => {
    render({ dragTab: ['/d/b.md'] });
    expect(tabEl('/d/b.md').hasAttribute('data-dragging')).toBe(true);
    expect(tabEl('/d/a.md').hasAttribute('data-dragging')).toBe(false);
  });
});
