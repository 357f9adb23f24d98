import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../common/bridge';
import { installFakeBridge, type FakeBridge } from '../common/testing/fakeBridge';
import { translate, type TextRef } from '../common/i18n';
import { pendingRestartText, useUpdateCheck } from './useUpdateCheck';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeBridge;
let root: Root | null = null;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  setBridge(null);
});

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const shown = (t: TextRef | null) => (t === null ? null : translate(t));

async function mount(check: () => unknown, status: () => unknown) {
  fake = installFakeBridge({ label: 'settings' });
  fake.handle('update_check', check).handle('update_status', status);
  const out = { api: null as unknown as ReturnType<typeof useUpdateCheck> };
  function Probe() {
    out.api = useUpdateCheck();
    return null;
  }
  root = createRoot(document.createElement('div'));
  await act(async () => root!.render(<Probe />));
  await settle();
  return out;
}

describe('the About page update check', () => {
  it('shows the pending restart at start, and nothing for other phases or a failure', async () => {
    expect(pendingRestartText({ phase: 'ready', version: '9.9.9' })).toEqual(['update.pendingRestart', { v: '9.9.9' }]);
    for (const answer of [{ phase: 'available', version: '9.9.9' }, { phase: 'ready' }, null, 'ready'])
      expect(pendingRestartText(answer)).toBeNull();
    const a = await mount(() => 'latest', () => ({ phase: 'ready', version: '9.9.9' }));
    expect(shown(a.api.updateText)).toBe('Restart to update to version 9.9.9');
    act(() => root!.unmount());
    root = null;
    const b = await mount(() => 'latest', () => {
      throw 'no state';
    });
    expect(b.api.updateText).toBeNull();
  });

  it('answers become texts', async () => {
    const rows: [() => unknown, () => unknown, string][] = [
      [() => 'latest', () => ({ phase: 'idle', version: null }), 'This is the latest version'],
      [() => 'available', () => ({ phase: 'downloading', version: '9.9.9' }), 'New version 9.9.9 is available'],
      [() => 'ready', () => ({ phase: 'ready', version: '9.9.9' }), 'Restart to update to version 9.9.9'],
      [() => 'ready', () => { throw 'gone'; }, 'Could not check for updates'],
      [() => 'failed', () => ({ phase: 'idle', version: null }), 'Could not check for updates'],
      [() => { throw 'the update service is not available'; }, () => null, 'Could not check for updates'],
      [() => 42, () => null, 'Could not check for updates'],
    ];
    for (const [check, status, text] of rows) {
      const out = await mount(check, status);
      await act(() => out.api.onUpdateCheck());
      await settle();
      expect(shown(out.api.updateText)).toBe(text);
      expect(out.api.updateBusy).toBe(false);
      act(() => root!.unmount());
      root = null;
    }
  });

  it('a click while a check runs starts no second check', async () => {
    let finish: (v: unknown) => void = () => undefined;
    const out = await mount(() => new Promise((r) => (finish = r)), () => ({ phase: 'idle', version: null }));
    let first: Promise<void> = Promise.resolve();
    act(() => void (first = out.api.onUpdateCheck()));
    expect(out.api.updateBusy).toBe(true);
    expect(shown(out.api.updateText)).toBe('Checking…');
    await act(() => out.api.onUpdateCheck());
    expect(fake.invokes.filter((c) => c.command === 'update_check')).toHaveLength(1);
    await act(async () => {
      finish('latest');
      await first;
    });
    expect(out.api.updateBusy).toBe(false);
    expect(shown(out.api.updateText)).toBe('This is the latest version');
  });
});
