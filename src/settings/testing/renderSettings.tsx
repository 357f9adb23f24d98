/** Renders the settings page on the fake host for the dialog tests. */
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { SettingsApp } from '../SettingsApp';
import { settingsFixture, type SettingsFixture } from './settingsHost';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface RenderedSettings extends SettingsFixture {
  el: HTMLElement;
  root: Root;
  /** The element of a row by id, or null. */
  row(id: string): HTMLElement | null;
  /** Row ids of the page in display order. */
  rowIds(): string[];
  key(key: string, target?: Element): KeyboardEvent;
  click(target: Element | null): Promise<void>;
  category(id: string): Promise<void>;
  unmount(): void;
}

/** Waits for the effects and promises a render started. */
export const settle = async (): Promise<void> => {
  for (let i = 0; i < 5; i++) await act(async () => undefined);
};

export async function renderSettings(
  text?: string,
  opts: { fragment?: string; userAgent?: string; readGate?: Promise<void>; prepare?: (host: SettingsFixture['host']) => void } = {},
): Promise<RenderedSettings> {
  const f = await settingsFixture(text, false);
  f.host.readGate = opts.readGate ?? null;
  opts.prepare?.(f.host);
  const el = document.body.appendChild(document.createElement('div'));
  const root = createRoot(el);
  await act(async () => {
    root.render(<SettingsApp store={f.store} initialCategory={opts.fragment ?? ''} userAgent={opts.userAgent ?? 'Linux'} />);
  });
  await settle();
  const r: RenderedSettings = {
    ...f,
    el,
    root,
    row: (id) => el.querySelector<HTMLElement>(`[data-set-row="${id}"]`),
    rowIds: () => [...el.querySelectorAll<HTMLElement>('[data-set-row]')].map((e) => e.dataset.setRow!),
    key(key, target = document.body) {
      const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      act(() => void target.dispatchEvent(e));
      return e;
    },
    async click(target) {
      if (!target) throw new Error('nothing to click');
      await act(async () => void (target as HTMLElement).click());
      await settle();
    },
    category: (id) => r.click(el.querySelector(`[data-set-cat="${id}"]`)),
    unmount() {
      act(() => root.unmount());
      el.remove();
    },
  };
  return r;
}
