import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as notices from './notices';
import { NoticeBar, NoticeStack, noticeDuration, showNotice, useNotices, type NoticesApi } from './notices';
import { useDelayedTip, type TipState } from './hint';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement;
beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  host.remove();
  vi.useRealTimers();
});

function mountNotices(): () => NoticesApi {
  let api: NoticesApi | null = null;
  function Probe() {
    api = useNotices();
    return <NoticeStack messages={api.notices} onHold={api.holdNotice} onRelease={api.releaseNotice} />;
  }
  root = createRoot(host);
  act(() => root!.render(<Probe />));
  return () => api!;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const shown = () => [...host.querySelectorAll('[data-ext-notice]')].map((el) => el.querySelector('.notice-t')!.textContent);
const a = (n: number) => 'a'.repeat(n);

describe('notices surface', () => {
  it('exports the stack, the bar, the hook and the page-wide call', () => {
    expect(Object.keys(notices).sort()).toEqual(
      ['NOTICE_BASE_MS', 'NOTICE_FADE_MS', 'NOTICE_MAX_MS', 'NoticeBar', 'NoticeStack', 'noticeDuration', 'showNotice', 'useNotices'].sort(),
    );
  });
});

describe('noticeDuration', () => {
  it.each([
    { name: 'done, 25 characters', text: a(25), sub: undefined, kind: 'done', ms: 3_500 },
    { name: 'done, 5 characters', text: a(5), sub: undefined, kind: 'done', ms: 3_000 },
    { name: 'info, 200 characters', text: a(200), sub: undefined, kind: 'info', ms: 10_000 },
    { name: 'action, short', text: 'x', sub: undefined, kind: 'action', ms: 10_000 },
    { name: 'no kind counts as info', text: 'x', sub: undefined, kind: undefined, ms: 6_000 },
    { name: 'unknown kind counts as info', text: 'x', sub: undefined, kind: 'warn', ms: 6_000 },
    { name: 'sub text counts', text: a(30), sub: a(30), kind: 'done', ms: 7_000 },
    { name: 'UTF-16 units', text: '😀'.repeat(30), sub: null, kind: 'done', ms: 7_000 },
  ])('$name: $ms ms', ({ text, sub, kind, ms }) => {
    expect(noticeDuration(text, sub, kind)).toBe(ms);
  });
});

describe('the notice stack', () => {
  it('shows nothing without a mounted receiver, and nothing when empty', () => {
    showNotice('lost');
    const api = mountNotices();
    expect(api().notices).toEqual([]);
    expect(host.querySelector('[data-msg-area]')).toBeNull();
  });

  it('a notice stays its display time, then fades for 350 ms and leaves', () => {
    mountNotices();
    act(() => showNotice(a(25), null, 'done'));
    const card = () => host.querySelector('[data-ext-notice]');
    expect(card()!.querySelector<HTMLElement>('.notice-bar')!.style.animationDuration).toBe('3500ms');
    advance(3_499);
    expect(card()!.hasAttribute('data-leaving')).toBe(false);
    advance(1);
    expect(card()!.hasAttribute('data-leaving')).toBe(true);
    advance(349);
    expect(card()).not.toBeNull();
    advance(1);
    expect(card()).toBeNull();
  });

  it('each notice counts down its own time', () => {
    mountNotices();
    act(() => {
      showNotice('short', null, 'done');
      showNotice('long', 'second line', 'action');
    });
    expect(shown()).toEqual(['short', 'long']);
    advance(3_000 + 350);
    expect(shown()).toEqual(['long']);
    advance(10_000 - 3_350);
    expect(host.querySelector('[data-urgent]')!.hasAttribute('data-leaving')).toBe(true);
  });

  it('posting the same texts again leaves one notice, restarted with the full time', () => {
    const api = mountNotices();
    act(() => showNotice('same', 'sub', 'done'));
    advance(2_000);
    act(() => {
      showNotice('same', 'sub', 'done');
      showNotice('same', 'other sub', 'done');
    });
    expect(api().notices.map((n) => [n.text, n.sub])).toEqual([
      ['same', 'sub'],
      ['same', 'other sub'],
    ]);
    advance(2_999);
    expect(api().notices.every((n) => !n.leaving)).toBe(true);
  });

  it('the pointer holds the countdown for as long as it stays, then the time left runs', () => {
    mountNotices();
    act(() => showNotice('held', null, 'done'));
    advance(1_000);
    const card = host.querySelector('[data-ext-notice]')!;
    act(() => card.dispatchEvent(new PointerEvent('pointerover', { bubbles: true })));
    advance(60_000);
    expect(card.hasAttribute('data-leaving')).toBe(false);
    act(() => card.dispatchEvent(new PointerEvent('pointerout', { bubbles: true })));
    advance(1_999);
    expect(card.hasAttribute('data-leaving')).toBe(false);
    advance(1);
    expect(card.hasAttribute('data-leaving')).toBe(true);
  });

  it('hold and release of unknown or finished notices do nothing', () => {
    const api = mountNotices();
    act(() => showNotice('x', null, 'done'));
    const key = api().notices[0].key;
    advance(3_350);
    expect(() =>
      act(() => {
        api().holdNotice(key);
        api().releaseNotice(key);
        api().holdNotice('nope');
        api().releaseNotice('nope');
      }),
    ).not.toThrow();
    expect(api().notices).toEqual([]);
  });

  it('renders kinds and lines: urgent for action, sub text on a second line, no bar for untimed entries', () => {
    act(() => {
      root = createRoot(host);
      root.render(
        <NoticeStack
          messages={[
            { key: '/a.md\0missing', text: 'gone', temp: false, urgent: true },
            { key: 'n1', text: 't', sub: 's', temp: true, ms: 3000, urgent: false },
          ]}
          onHold={() => undefined}
          onRelease={() => undefined}
        />,
      );
    });
    const cards = host.querySelectorAll('[data-ext-notice]');
    expect(cards[0].hasAttribute('data-urgent')).toBe(true);
    expect(cards[0].querySelector('.notice-bar')).toBeNull();
    expect(cards[1].querySelector('.notice-s')!.textContent).toBe('s');
    expect(host.querySelector<HTMLElement>('[data-msg-area]')!.style.getPropertyValue('--notice-fade')).toBe('350ms');
  });

  it('unmounting stops receiving', () => {
    const api = mountNotices();
    const before = api();
    act(() => root!.unmount());
    root = null;
    showNotice('after');
    expect(before.notices).toEqual([]);
  });
});

describe('NoticeBar', () => {
  it.each([
    { end: undefined, still: false, mark: 'lucide-chevron-right' },
    { end: 'close' as const, still: false, mark: 'lucide-x' },
    { end: 'none' as const, still: true, mark: null },
  ])('end $end', ({ end, still, mark }) => {
    const onClick = vi.fn();
    root = createRoot(host);
    act(() => root!.render(<NoticeBar icon={<i />} text="Bar" end={end} onClick={still ? undefined : onClick} leaving />));
    const bar = host.querySelector<HTMLButtonElement>('[data-notice-bar]')!;
    expect(bar.hasAttribute('data-still')).toBe(still);
    expect(bar.hasAttribute('data-leaving')).toBe(true);
    expect(bar.querySelector('.nbar-ch')?.classList.contains(mark ?? '') ?? null).toBe(mark ? true : null);
    act(() => bar.click());
    expect(onClick).toHaveBeenCalledTimes(still ? 0 : 1);
  });
});

describe('delayed tip', () => {
  it('the first tip waits 400 ms, the next replaces it at once, closing fades 80 ms', () => {
    let tip: TipState<{ text: string }> | null = null;
    let show: (f: { text: string }) => void = () => undefined;
    let hide: () => void = () => undefined;
    function Probe() {
      [tip, show, hide] = useDelayedTip<{ text: string }>();
      return null;
    }
    root = createRoot(host);
    act(() => root!.render(<Probe />));
    act(() => show({ text: 'one' }));
    advance(399);
    expect(tip).toBeNull();
    advance(1);
    expect(tip).toEqual({ text: 'one', state: 'open' });
    act(() => show({ text: 'two' }));
    expect(tip).toEqual({ text: 'two', state: 'open' });
    act(() => hide());
    expect(tip).toEqual({ text: 'two', state: 'closed' });
    advance(80);
    expect(tip).toBeNull();
    act(() => show({ text: 'three' }));
    act(() => hide());
    advance(1_000);
    expect(tip).toBeNull();
  });
});
