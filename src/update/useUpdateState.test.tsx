import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../common/bridge';
import { installFakeBridge, type FakeBridge } from '../common/testing/fakeBridge';
import { NOTICE_FADE_MS } from '../workspace/notices/notices';
import { useUpdateState, type UpdateStateApi } from './useUpdateState';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeBridge;
let roots: Root[] = [];
let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  for (const root of roots) act(() => root.unmount());
  roots = [];
  host.remove();
  setBridge(null);
  vi.useRealTimers();
});

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const calls = (command: string) => fake.invokes.filter((c) => c.command === command).map((c) => c.args);

/** Mounts one window's hook; answers its latest result and modal flag. */
async function mount(status: unknown = { phase: 'idle', version: null }) {
  if (roots.length === 0) {
    fake = installFakeBridge({ label: 'main' });
    fake.handle('update_status', () => {
      if (status instanceof Error) throw status.message;
      return status;
    });
    fake.handle('update_download', () => null).handle('update_restart', () => null);
  }
  const out = { api: null as unknown as UpdateStateApi, modalRef: { current: false } };
  function Probe() {
    out.api = useUpdateState({ modalRef: out.modalRef });
    return null;
  }
  const root = createRoot(host.appendChild(document.createElement('div')));
  roots.push(root);
  await act(async () => root.render(<Probe />));
  await settle();
  return out;
}

const barText = (api: UpdateStateApi) => api.updateBar?.text ?? null;
const fire = (event: string, payload?: unknown) => act(() => void fake.fire(event, payload));

describe('useUpdateState', () => {
  it('starts from the host status; idle, unknown phases and a failure show nothing', async () => {
    const rows: [unknown, string | null, 'close' | 'none' | undefined][] = [
      [{ phase: 'idle', version: null }, null, undefined],
      [{ phase: 'available', version: '9.9.9' }, 'New version 9.9.9 is available', undefined],
      [{ phase: 'downloading', version: '' }, 'Downloading the update 0%', 'none'],
      [{ phase: 'ready', version: '9.9.9' }, 'The update is ready', undefined],
      [{ phase: 'bogus' }, null, undefined],
      [new Error('state missing'), null, undefined],
    ];
    for (const [status, text, end] of rows) {
      const { api } = await mount(status);
      expect(barText(api), JSON.stringify(status)).toBe(text);
      expect(api.updateBar?.end).toBe(end);
      act(() => roots.pop()!.unmount());
      setBridge(null);
    }
  });

  it('follows the event sequences', async () => {
    const win = await mount();
    const seen: (string | null)[] = [];
    const steps: [string, unknown][] = [
      ['update-available', { version: '9.9.9' }],
      ['update-progress', { percent: 0 }],
      ['update-progress', { percent: 42 }],
      ['update-ready', { version: '9.9.9' }],
      ['update-failed', null],
      ['update-progress', { percent: 7 }],
      ['update-available', { version: '10.0.0' }],
    ];
    for (const [event, payload] of steps) {
      fire(event, payload);
      seen.push(barText(win.api));
    }
    expect(seen).toEqual([
      'New version 9.9.9 is available',
      'Downloading the update 0%',
      'Downloading the update 42%',
      'The update is ready',
      'Could not download the update',
      'Downloading the update 7%',
      'New version 10.0.0 is available',
    ]);
    expect(win.api.upd).toEqual({ phase: 'available', version: '10.0.0', percent: 0 });
  });

  it('an event before the host answered is not overwritten by the answer', async () => {
    fake = installFakeBridge({ label: 'main' });
    let answer: (v: unknown) => void = () => undefined;
    fake.handle('update_status', () => new Promise((r) => (answer = r)));
    roots.push(createRoot(host));
    const out = { api: null as unknown as UpdateStateApi };
    function Probe() {
      out.api = useUpdateState({ modalRef: { current: false } });
      return null;
    }
    await act(async () => roots[0].render(<Probe />));
    await settle();
    fire('update-ready', { version: '9.9.9' });
    await act(async () => answer({ phase: 'available', version: '9.9.9' }));
    await settle();
    expect(barText(out.api)).toBe('The update is ready');
  });

  it('the downloading bar takes no clicks; the others open the dialog and set the modal flag', async () => {
    const win = await mount({ phase: 'downloading', version: '9.9.9' });
    expect(win.api.updateBar?.onClick).toBeUndefined();
    fire('update-available', { version: '9.9.9' });
    act(() => win.api.updateBar!.onClick!());
    expect(win.api.updOpen).toBe(true);
    expect(win.modalRef.current).toBe(true);
    expect(win.api.updateBar?.leaving).toBe(true); // fades while the dialog comes up
  });

  it('Update starts the download at 0%; restart asks the host to restart; Later hides the bar in its window only', async () => {
    const a = await mount({ phase: 'available', version: '9.9.9' });
    const b = await mount();
    expect(barText(b.api)).toBe('New version 9.9.9 is available');

    act(() => a.api.updateBar!.onClick!());
    act(() => a.api.decideUpd(true));
    expect(a.modalRef.current).toBe(false);
    expect(barText(a.api)).toBe('Downloading the update 0%');
    await settle();
    expect(calls('update_download')).toEqual([{}]);

    act(() => b.api.updateBar!.onClick!());
    act(() => b.api.decideUpd(false));
    expect(b.api.upd).toBeNull();
    expect(b.modalRef.current).toBe(false);
    expect(a.api.upd?.phase).toBe('downloading');

    fire('update-ready', { version: '9.9.9' });
    expect(barText(b.api)).toBe('The update is ready'); // a new event shows it again
    act(() => a.api.updateBar!.onClick!());
    act(() => a.api.decideUpd(true));
    await settle();
    expect(calls('update_restart')).toEqual([{ restart: true }]);
    expect(a.api.upd?.phase).toBe('ready');
    expect(calls('update_download')).toHaveLength(1);
  });

  it('the failed bar has a close mark and fades out over the notice fade time', async () => {
    const win = await mount();
    fire('update-failed', null);
    expect(win.api.updateBar?.end).toBe('close');
    vi.useFakeTimers();
    act(() => win.api.updateBar!.onClick!());
    expect(win.api.upd).toBeNull();
    expect(win.api.updOpen).toBe(false);
    expect(win.api.updateBar).toMatchObject({ text: 'Could not download the update', leaving: true });
    act(() => void vi.advanceTimersByTime(NOTICE_FADE_MS - 1));
    expect(win.api.updateBar).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(win.api.updateBar).toBeNull();
  });

  it('removes its listeners when the root unmounts', async () => {
    await mount();
    expect(fake.listenerCount('update-available')).toBe(1);
    act(() => roots.pop()!.unmount());
    for (const e of ['update-available', 'update-progress', 'update-ready', 'update-failed'])
      expect(fake.listenerCount(e)).toBe(0);
  });
});
