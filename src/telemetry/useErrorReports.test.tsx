import { act, useRef, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../common/bridge';
import { defaultSettings, type Settings } from '../common/settings';
import { installFakeBridge, type FakeBridge } from '../common/testing/fakeBridge';
import { NoticeBar } from '../workspace/notices/notices';
import { ErrorReportDialog } from './ErrorReportDialog';
import { useErrorReports } from './useErrorReports';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement;
let fake: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  host.remove();
  setBridge(null);
  vi.useRealTimers();
});

const CRASH = '{"kind":"host_panic","location":"/home/me/src/x.cc:1:2","message":"boom","occurred_at":"2026-12-12T00:00:00Z"}';

interface Page {
  modal: { current: boolean };
  settings: () => Settings;
  setFile: (file: object | null) => void;
  renders: () => number;
}

/** The window's side of the hook as the main page lays it out: the bar and, while open, the dialog. */
function mount({ label = 'main', autoError = false, file = {} as object | null, crash = null as unknown, brokenSettings = false } = {}): Page {
  fake = installFakeBridge({ label, version: '1.2.3' });
  fake.handle('error_send', () => 'sent');
  fake.handle('os_string', () => 'linux 6.1.0');
  fake.handle('crash_take', () => crash);
  const modal = { current: false };
  let settings: Settings = { ...defaultSettings(), privacy: { usage: false, autoError } };
  let setFile: (file: object | null) => void = () => undefined;
  let renders = 0;
  function Probe() {
    renders++;
    const [settingsFile, setSettingsFile] = useState<object | null>(file);
    setFile = setSettingsFile;
    const [os, setOs] = useState('');
    const kept = useRef(settings);
    const settingsRef = brokenSettings
      ? {
          get current(): Settings {
            throw new Error('broken');
          },
        }
      : kept;
    const errors = useErrorReports({
      setSettings: (next) => {
        settings = typeof next === 'function' ? next(settings) : next;
        kept.current = settings;
      },
      settingsRef,
      settingsFile,
      modalRef: modal,
      setOsStr: setOs,
    });
    const first = errors.errOpen ? errors.errPending[0] : undefined;
    return (
      <>
        {errors.errorBar ? <NoticeBar {...errors.errorBar} /> : null}
        {first ? <ErrorReportDialog report={first} appVersion="1.2.3" os={os} onDecide={errors.decideError} /> : null}
      </>
    );
  }
  root = createRoot(host);
  act(() => root!.render(<Probe />));
  return {
    modal,
    settings: () => settings,
    setFile: (f) => act(() => setFile(f)),
    renders: () => renders,
  };
}

const bar = () => host.querySelector<HTMLElement>('[data-notice-bar]');
const dialog = () => document.querySelector<HTMLElement>('[data-error-report]');
const field = (name: string) => dialog()!.querySelector(`[data-error-field="${name}"]`)!.textContent;
const sent = () => fake.invokes.filter((c) => c.command === 'error_send').map((c) => c.args);
const settle = () => act(async () => undefined);

function throwError(error: unknown, message = '') {
  act(() => void window.dispatchEvent(new ErrorEvent('error', { error, message })));
}
function reject(reason?: unknown) {
  const event = Object.assign(new Event('unhandledrejection'), { reason, promise: null });
  act(() => void window.dispatchEvent(event));
}
async function openDialog() {
  act(() => bar()!.click());
  await settle();
}
const decide = (button: 'send' | 'skip', always = false) => {
  if (always) act(() => dialog()!.querySelector<HTMLElement>('[data-error-auto]')!.click());
  act(() => dialog()!.querySelector<HTMLElement>(`[data-error-${button}]`)!.click());
};

describe('capture and the bar', () => {
  it('shows the bar for an uncaught error and a rejection; the dialog shows every field of the first', async () => {
    const page = mount();
    expect(bar()).toBeNull();
    throwError(Object.assign(new TypeError('x is undefined'), { stack: 'at f (/home/me/My Notes/a.js:1:2)\n' + 'at g\n'.repeat(200) }));
    reject();
    expect(bar()!.textContent).toBe('An error occurred');
    await openDialog();
    expect(page.modal.current).toBe(true);
    expect(dialog()!.textContent).toContain('Send this report?');
    expect(field('kind')).toBe('TypeError');
    expect(field('message')).toBe('TypeError: x is undefined');
    expect(field('location')).toMatch(/^at f \(<path>:1:2\)\nat g\n/);
    expect(field('app')).toBe('Lorvex 1.2.3');
    expect(field('os')).toBe('linux 6.1.0');
    expect(field('lang')).toBe('English');
    expect(field('time')).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d$/);
    expect(document.activeElement).toBe(dialog()!.querySelector('[data-error-send]'));
    // The bar fades out while the dialog is open.
    expect(bar()!.hasAttribute('data-leaving')).toBe(true);
    act(() => vi.advanceTimersByTime(350));
    expect(bar()).toBeNull();

    decide('send');
    expect(sent()).toEqual([
      { kind: 'webview_unhandled', message: 'TypeError: x is undefined', location: expect.stringMatching(/^at f \(<path>/), occurredAt: expect.any(String), fingerprint: expect.stringMatching(/^[0-9a-f]{16}$/), count: 1 },
    ]);
    expect(page.modal.current).toBe(false);
    // The next report's bar comes back at once.
    expect(bar()!.textContent).toBe('An error occurred');
    await openDialog();
    expect(field('message')).toBe('error');
  });

  it('size reports left to the next frame are no error; a thrown error with that text is', async () => {
    mount();
    throwError(null, 'ResizeObserver loop completed with undelivered notifications.');
    throwError(undefined, 'ResizeObserver loop limit exceeded');
    expect(bar()).toBeNull();
    throwError(new Error('ResizeObserver loop in my code'), 'ResizeObserver loop in my code');
    expect(bar()!.textContent).toBe('An error occurred');
  });

  it('a thousand errors a second: five wait, counts grow, nothing is sent unseen and the page renders little', async () => {
    const page = mount();
    const before = page.renders();
    for (let i = 0; i < 1000; i++) throwError(new Error(`e${i % 7}`));
    expect(page.renders() - before).toBeLessThanOrEqual(5);
    expect(sent()).toEqual([]);
    for (let n = 0; n < 5; n++) {
      await openDialog();
      decide('send');
    }
    expect(sent().map((r) => [r.message, r.count])).toEqual([
      ['Error: e0', 143],
      ['Error: e1', 143],
      ['Error: e2', 143],
      ['Error: e3', 143],
      ['Error: e4', 143],
    ]);
    act(() => vi.advanceTimersByTime(350));
    expect(bar()).toBeNull();
  });

  it('a fault inside the reporting itself is swallowed: no report, no loop', () => {
    mount({ brokenSettings: true });
    let seen = 0;
    const count = () => seen++;
    window.addEventListener('error', count);
    try {
      throwError(new Error('x'));
    } finally {
      window.removeEventListener('error', count);
    }
    expect(seen).toBe(1);
    expect(sent()).toEqual([]);
    expect(bar()).toBeNull();
  });
});

describe('decisions', () => {
  it.each([
    { name: 'Send', button: 'send', always: false, sends: 1, autoError: false },
    { name: 'Send with always', button: 'send', always: true, sends: 1, autoError: true },
    { name: 'Do not send with always', button: 'skip', always: true, sends: 0, autoError: false },
  ] as const)('$name', async ({ button, always, sends, autoError }) => {
    const page = mount();
    throwError(new Error('once'));
    await openDialog();
    decide(button, always);
    expect(sent().length).toBe(sends);
    expect(page.settings().privacy).toEqual({ usage: false, autoError });
    // A decided error is never offered again in this page.
    throwError(new Error('once'));
    act(() => vi.advanceTimersByTime(350));
    expect(bar()).toBeNull();
    expect(sent().length).toBe(sends);
  });

  it('Escape declines', async () => {
    mount();
    throwError(new Error('x'));
    await openDialog();
    act(() => dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(dialog()).toBeNull();
    expect(sent()).toEqual([]);
  });

  it('with autoError each new fingerprint goes at once, one send each, and no bar shows', () => {
    mount({ autoError: true });
    for (const m of ['a', 'b', 'a']) throwError(new Error(m));
    expect(sent().map((r) => r.message)).toEqual(['Error: a', 'Error: b']);
    expect(bar()).toBeNull();
  });
});

describe('the crash record', () => {
  it('is asked for once in main after the settings read, and shows the last-run text', async () => {
    const page = mount({ file: null, crash: CRASH });
    await settle();
    expect(fake.commands()).not.toContain('crash_take');
    page.setFile({});
    await settle();
    page.setFile({ lang: 'en' });
    await settle();
    expect(fake.commands().filter((c) => c === 'crash_take')).toEqual(['crash_take']);
    expect(bar()!.textContent).toBe('An error occurred the last time the app ran');
    await openDialog();
    expect(dialog()!.textContent).toContain('An error occurred the last time the app ran');
    expect(field('kind')).toBe('host_panic');
    expect(field('location')).toBe('<path>:1:2');
  });

  it.each([
    ['another main window never asks', 'main-2', CRASH],
    ['no record', 'main', null],
    ['a record that is not JSON', 'main', 'boom'],
  ])('%s: no bar', async (_, label, crash) => {
    mount({ label, crash });
    await settle();
    expect(fake.commands().includes('crash_take')).toBe(label === 'main');
    expect(bar()).toBeNull();
  });
});
