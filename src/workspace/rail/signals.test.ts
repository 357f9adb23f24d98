import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FLASH_CLEAR_MS, RAIL_PEEK_MS } from '../../common/constants';
import { RailSignals } from './signals';

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(10_000);
});
afterEach(() => vi.useRealTimers());

describe('RailSignals peek', () => {
  it.each([
    ['zoom', RAIL_PEEK_MS.zoom],
    ['all', RAIL_PEEK_MS.all],
  ] as const)('a %s peek lasts %i ms when the pointer is away', (mode, ms) => {
    const s = new RailSignals();
    s.setPeek(mode);
    expect(s.snapshot().peek).toEqual({ mode, t: 10_000 });
    vi.advanceTimersByTime(ms - 1);
    expect(s.snapshot().peek).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(s.snapshot().peek).toBeNull();
  });

  it('outlives its time while hovered, and goes when the pointer leaves', () => {
    const s = new RailSignals();
    s.setPeek('zoom');
    s.hover(true);
    vi.advanceTimersByTime(RAIL_PEEK_MS.zoom + 5_000);
    expect(s.snapshot().peek).toMatchObject({ mode: 'zoom', expired: true });
    s.hover(false);
    expect(s.snapshot().peek).toBeNull();
  });

  it('leaving before the time is up keeps it until the time', () => {
    const s = new RailSignals();
    s.setPeek('zoom');
    s.hover(true);
    vi.advanceTimersByTime(500);
    s.hover(false);
    expect(s.snapshot().peek).not.toBeNull();
    vi.advanceTimersByTime(RAIL_PEEK_MS.zoom - 500);
    expect(s.snapshot().peek).toBeNull();
  });

  it('a new peek replaces the old one and restarts the time', () => {
    const s = new RailSignals();
    s.setPeek('zoom');
    vi.advanceTimersByTime(1_000);
    s.setPeek('zoom');
    vi.advanceTimersByTime(1_000);
    expect(s.snapshot().peek).toEqual({ mode: 'zoom', t: 11_000 });
    vi.advanceTimersByTime(RAIL_PEEK_MS.zoom - 1_000);
    expect(s.snapshot().peek).toBeNull();
  });

  it('clearPeek drops it and its timer', () => {
    const s = new RailSignals();
    let calls = 0;
    s.subscribe(() => calls++);
    s.setPeek('all');
    s.clearPeek();
    vi.advanceTimersByTime(RAIL_PEEK_MS.all);
    expect(s.snapshot().peek).toBeNull();
    expect(calls).toBe(2);
  });
});

describe('RailSignals refusal flash', () => {
  it('flashes the item and peeks in full; the flash clears after its life, the peek after its own', () => {
    const s = new RailSignals();
    s.signal('/d.md', 'lock');
    expect(s.snapshot()).toEqual({ peek: { mode: 'all', t: 10_000 }, flash: { path: '/d.md', key: 'lock', t: 10_000 } });
    vi.advanceTimersByTime(FLASH_CLEAR_MS);
    expect(s.snapshot().flash).toBeNull();
    expect(s.snapshot().peek).not.toBeNull();
    vi.advanceTimersByTime(RAIL_PEEK_MS.all - FLASH_CLEAR_MS);
    expect(s.snapshot().peek).toBeNull();
  });

  it('a repeated signal gets a new time and a full life again', () => {
    const s = new RailSignals();
    s.signal('/d.md', 'lock');
    vi.advanceTimersByTime(2_000);
    s.signal('/d.md', 'his');
    expect(s.snapshot().flash).toEqual({ path: '/d.md', key: 'his', t: 12_000 });
    vi.advanceTimersByTime(FLASH_CLEAR_MS - 1);
    expect(s.snapshot().flash).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(s.snapshot().flash).toBeNull();
  });

  it('dispose stops every timer and listener', () => {
    const s = new RailSignals();
    let calls = 0;
    s.subscribe(() => calls++);
    s.signal('/d.md', 'lock');
    s.dispose();
    vi.advanceTimersByTime(10_000);
    expect(calls).toBe(1);
  });
});
