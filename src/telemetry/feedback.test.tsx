import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../common/bridge';
import { installFakeBridge, type FakeBridge } from '../common/testing/fakeBridge';
import { defaultSettings } from '../common/settings';
import { showNotice } from '../workspace/notices/notices';
import { cleanFeedback, FEEDBACK_COOLDOWN_MS, FEEDBACK_MAX, hasPath, hasUrl, limitFeedback, type FeedbackKind } from './feedback';
import { FeedbackDialog } from './FeedbackDialog';
import { sendFeedback, setUsageEnabled, useTelemetry, type TelemetryApi } from './usage';

vi.mock('../workspace/notices/notices', async (original) => ({
  ...(await original<typeof import('../workspace/notices/notices')>()),
  showNotice: vi.fn(),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement;
let fake: FakeBridge;
// The wait is page-wide: every case starts an hour after the last one.
let clock = Date.UTC(2026, 0, 1);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  clock += 3_600_000;
  vi.setSystemTime(clock);
  host = document.createElement('div');
  document.body.append(host);
  fake = installFakeBridge();
  vi.mocked(showNotice).mockClear();
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  host.remove();
  setBridge(null);
  setUsageEnabled(false);
  vi.useRealTimers();
});

describe('feedback text rules', () => {
  it.each([
    ['settings.app', true],
    ['see example.com.', true],
    ['x.company', false],
    ['WWW.foo', true],
    ['https://a', true],
    ['a.md', false],
    ['b.js', false],
    ['notes.txt and a-b.co', true],
    ['www', false],
  ])('hasUrl(%j) is %j', (text, expected) => {
    expect(hasUrl(text)).toBe(expected);
  });

  it.each([
    ['C:\\Users\\me', true],
    ['/home/me/x', true],
    ['/Users/ann/a', true],
    ['C:/data', false],
    ['/homely', false],
  ])('hasPath(%j) is %j', (text, expected) => {
    expect(hasPath(text)).toBe(expected);
  });

  it.each([
    ['a\r\nb', 'a\nb'],
    ['a\rb', 'a\nb'],
    ['a\0b\x1bc\x7f', 'abc'],
    ['a\tb', 'a\tb'],
    ['  \n\r\n\t ', ''],
    [null, ''],
  ])('cleanFeedback(%j) is %j', (text, expected) => {
    expect(cleanFeedback(text)).toBe(expected);
  });

  it.each([
    ['a longer paste stops at the limit', 'a'.repeat(FEEDBACK_MAX + 100), FEEDBACK_MAX],
    ['an emoji across the limit is left out whole', 'a'.repeat(FEEDBACK_MAX - 1) + '\u{1F600}', FEEDBACK_MAX - 1],
    ['an emoji that ends at the limit stays', 'a'.repeat(FEEDBACK_MAX - 2) + '\u{1F600}b', FEEDBACK_MAX],
  ])('%s', (_, value, length) => {
    expect(limitFeedback(value).length).toBe(length);
  });
});

describe('sendFeedback', () => {
  it.each<[string, () => unknown, string, string | null, string]>([
    ['sent', () => 'sent', 'Feedback sent', null, 'done'],
    ['held for the next start', () => 'held', 'Could not send the feedback', 'It will be sent again at the next startup', 'info'],
    ['dropped', () => 'dropped', 'Could not send the feedback', null, 'info'],
    ['the call fails', () => Promise.reject('down'), 'Could not send the feedback', null, 'info'],
  ])('%s: one notice', async (_, answer, text, sub, kind) => {
    fake.handle('feedback_send', answer);
    await sendFeedback('request', 'Hello');
    expect(fake.invokes.map((c) => c.args)).toEqual([{ kind: 'request', body: 'Hello', contact: null }]);
    expect(vi.mocked(showNotice).mock.calls).toEqual([[text, sub, kind]]);
  });
});

describe('FeedbackDialog', () => {
  interface Mounted {
    sends: [FeedbackKind, string][];
    closes: number;
    dialog: () => HTMLElement;
  }
  let mounted: Mounted;
  let release: () => void = () => undefined;

  function mount() {
    mounted = { sends: [], closes: 0, dialog: () => document.querySelector<HTMLElement>('[data-feedback]')! };
    const onSend = (kind: FeedbackKind, body: string) => {
      mounted.sends.push([kind, body]);
      return new Promise<void>((resolve) => (release = resolve));
    };
    root ??= createRoot(host);
    act(() =>
      root!.render(
        <FeedbackDialog appVersion="1.2.3" os="linux 6.1.0" onSend={onSend} onClose={() => (mounted.closes += 1)} key={Math.random()} />,
      ),
    );
  }
  const q = (selector: string) => mounted.dialog().querySelector<HTMLElement>(selector);
  const sendButton = () => q('[data-feedback-send]') as HTMLButtonElement;
  const type = (text: string) =>
    act(() => {
      const area = q('[data-feedback-body]') as HTMLTextAreaElement;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(area, text);
      area.dispatchEvent(new Event('input', { bubbles: true }));
    });

  it('opens on bug with an empty text, the info line and the text field focused', () => {
    mount();
    expect(q('[data-v="bug"]')!.getAttribute('aria-pressed')).toBe('true');
    expect(q('[data-feedback-info]')!.textContent).toBe('Sent with your feedback: Lorvex 1.2.3, linux 6.1.0, English');
    expect(document.activeElement).toBe(q('[data-feedback-body]'));
    expect(sendButton().disabled).toBe(true);
  });

  it.each([
    { name: 'plain text can go', text: 'It hangs', send: true, error: '', path: false },
    { name: 'only spaces and line breaks cannot', text: ' \n \r\n ', send: false, error: '', path: false },
    { name: 'a web address blocks Send', text: 'see www.example.org', send: false, error: 'URLs cannot be included', path: false },
    { name: 'a file name under a domain blocks Send', text: 'open settings.app', send: false, error: 'URLs cannot be included', path: false },
    { name: 'a path only warns', text: 'C:\\Users\\me fails', send: true, error: '', path: true },
  ])('$name', ({ text, send, error, path }) => {
    mount();
    type(text);
    expect(sendButton().disabled).toBe(!send);
    expect(q('[data-feedback-error]')!.textContent).toBe(error);
    expect(q('[data-feedback-body]')!.getAttribute('aria-invalid')).toBe(error ? 'true' : null);
    expect(q('[data-feedback-path]') !== null).toBe(path);
  });

  it('counts the typed units and stops at the limit', () => {
    mount();
    type('ab\u{1F600}');
    expect(q('[data-feedback-count]')!.textContent).toBe('4/800');
    type('x'.repeat(FEEDBACK_MAX + 5));
    expect(q('[data-feedback-count]')!.textContent).toBe('800/800');
  });

  it('sends the chosen kind and the cleaned text, ignores Escape while sending, then closes', async () => {
    mount();
    act(() => q('[data-v="request"]')!.click());
    type('  line one\r\nline\0 two  ');
    act(() => sendButton().click());
    expect(mounted.sends).toEqual([['request', 'line one\nline two']]);
    expect(sendButton().disabled).toBe(true);
    act(() => mounted.dialog().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(mounted.closes).toBe(0);
    await act(async () => release());
    expect(mounted.closes).toBe(1);
  });

  it('waits a minute from the Send press across reopening, then enables Send without input', async () => {
    mount();
    type('first');
    act(() => sendButton().click());
    await act(async () => release());
    act(() => vi.advanceTimersByTime(30_000));
    mount();
    type('second');
    expect(sendButton().disabled).toBe(true);
    act(() => vi.advanceTimersByTime(FEEDBACK_COOLDOWN_MS - 30_000 - 1));
    expect(sendButton().disabled).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(sendButton().disabled).toBe(false);
  });

  it('Escape and Cancel close without sending', () => {
    mount();
    type('text');
    act(() => mounted.dialog().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect([mounted.closes, mounted.sends.length]).toEqual([1, 0]);
    mount();
    type('text');
    act(() => (mounted.dialog().querySelector('[data-slot="dialog-footer"] button') as HTMLElement).click());
    expect([mounted.closes, mounted.sends.length]).toEqual([1, 0]);
  });
});

describe('openFeedback', () => {
  function mountHook(usage: boolean) {
    const modal = { current: false };
    const os: string[] = [];
    let api!: TelemetryApi;
    function Probe() {
      api = useTelemetry({
        settings: { ...defaultSettings(), privacy: { usage, autoError: false } },
        modalRef: modal,
        setOsStr: (v) => os.push(v),
      });
      return null;
    }
    root = createRoot(host);
    act(() => root!.render(<Probe />));
    return { modal, os, api: () => api };
  }

  it.each([
    { usage: true, counted: [{ name: 'feedback_open' }] },
    { usage: false, counted: [] },
  ])('with consent $usage: counts accordingly, asks the OS text, sets the modal flag; close clears it', async ({ usage, counted }) => {
    for (const c of ['usage_hit', 'usage_defaults', 'usage_clear']) fake.handle(c, () => null);
    fake.handle('os_string', () => 'linux 6.1.0');
    const { modal, os, api } = mountHook(usage);
    act(() => api().openFeedback());
    expect(api().fbOpen).toBe(true);
    expect(modal.current).toBe(true);
    await act(async () => undefined);
    expect(os).toEqual(['linux 6.1.0']);
    expect(fake.invokes.filter((c) => c.command === 'usage_hit').map((c) => c.args)).toEqual(counted);
    act(() => api().closeFeedback());
    expect(api().fbOpen).toBe(false);
    expect(modal.current).toBe(false);
  });

  it('opens at once even when the OS text fails', () => {
    fake.handle('os_string', () => Promise.reject('no'));
    const { os, api } = mountHook(false);
    act(() => api().openFeedback());
    expect(api().fbOpen).toBe(true);
    expect(os).toEqual([]);
  });
});
