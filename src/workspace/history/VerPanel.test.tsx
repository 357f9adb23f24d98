// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import * as Tip from '@radix-ui/react-tooltip';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../../common/i18n';
import { VerPanel, versionTime } from './VerPanel';
import type { Version } from './versions';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  document.body.innerHTML = '';
  setLanguage('en');
});

const at = (h: number, m: number, s: number) => new Date(2026, 11, 13, h, m, s).getTime();
const ver = (t: number, origin: Version['origin'], hunks: Version['hunks'], spots = 1): Version => ({ t, source: '', origin, hunks, spots });
const hunk = { aS: 0, aE: 1, bS: 0, bE: 1 };

function mount(list: Version[], diffIndex = -1) {
  const host = document.createElement('div');
  document.body.append(host);
  const calls = { select: [] as number[], step: [] as [number, number][], close: 0 };
  root = createRoot(host);
  act(() =>
    root!.render(
      <Tip.Provider>
        <VerPanel
          verList={list}
          diffIndex={diffIndex}
          onSelect={(i) => calls.select.push(i)}
          onStep={(i, d) => calls.step.push([i, d])}
          onClose={() => calls.close++}
        />
      </Tip.Provider>,
    ),
  );
  const rows = () => [...host.querySelectorAll('.vh-row')].map((r) => [...r.children].map((c) => c.textContent).slice(0, 4).join(' '));
  return { host, calls, rows };
}

describe('the history panel', () => {
  it('lists the versions with changes, newest first, with number, time, origin and change places', () => {
    const list = [
      ver(at(9, 0, 1), 'open', null, 0),
      ver(at(9, 5, 7), 'app', [hunk], 2),
      ver(at(10, 0, 0), 'ext', [], 0),
      ver(at(13, 45, 59), 'ext', [hunk], 1),
    ];
    const { rows } = mount(list, 1);
    expect(rows()).toEqual(['#3 13:45:59 External update 1', '#1 09:05:07 Saved in app 2']);
    expect(document.querySelector('.vh-row[data-on]')?.getAttribute('data-ver-row')).toBe('1');
  });

  it('says so when nothing changed', () => {
    const { host } = mount([ver(at(9, 0, 0), 'open', null)]);
    expect(host.textContent).toContain('No change history');
  });

  it('shows the time of day with two-digit 24-hour fields in every language', () => {
    for (const lang of ['en', 'fr', 'th', 'ja']) {
      setLanguage(lang);
      expect(versionTime(at(21, 5, 9))).toBe('21:05:09');
      expect(versionTime(at(0, 0, 0))).toBe('00:00:00');
    }
  });

  it('a row shows its version, a triangle steps without showing the row again, help and close work', () => {
    const { host, calls } = mount([ver(at(9, 0, 0), 'open', null), ver(at(9, 1, 0), 'ext', [hunk])]);
    const click = (sel: string) => act(() => host.querySelector<HTMLElement>(sel)!.click());
    click('.vh-row');
    click('[data-ver-nav="next"]');
    click('[data-ver-nav="prev"]');
    expect(calls.select).toEqual([1]);
    expect(calls.step).toEqual([
      [1, 1],
      [1, -1],
    ]);
    expect(host.querySelector('[data-ver-help]')).toBeNull();
    click('.vh-help');
    expect(host.querySelector('.vh-help')?.getAttribute('aria-expanded')).toBe('true');
    expect(host.querySelector('[data-ver-help]')?.textContent).toContain('Only changes made since the app started are kept.');
    click('.vh-x');
    expect(calls.close).toBe(1);
  });
});
