import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../common/bridge';
import { installFakeBridge, type FakeBridge } from '../common/testing/fakeBridge';
import { defaultSettings, type Settings } from '../common/settings';
import { openPrivacyPolicy, PrivacyAsk } from './privacy';
import { setUsageEnabled, USAGE_NAMES, useTelemetry, usageHit } from './usage';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeBridge;
let root: Root | null = null;
let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  host.remove();
  setBridge(null);
  setUsageEnabled(false);
});

function install(label = 'main') {
  fake = installFakeBridge({ label });
  for (const c of ['usage_hit', 'usage_defaults', 'usage_clear']) fake.handle(c, () => null);
}

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const calls = (command: string) => fake.invokes.filter((c) => c.command === command).map((c) => c.args);

const withUsage = (usage: boolean): Settings => ({ ...defaultSettings(), privacy: { usage, autoError: false } });

describe('usageHit and the usage switch', () => {
  it('counts only while the switch is on; a failing count is ignored', async () => {
    install();
    usageHit('save');
    setUsageEnabled(1);
    usageHit('open_file');
    fake.handle('usage_hit', () => {
      throw 'down';
    });
    usageHit('zoom');
    setUsageEnabled(0);
    usageHit('redo');
    await settle();
    expect(calls('usage_hit')).toEqual([{ name: 'open_file' }, { name: 'zoom' }]);
  });

  async function mountTelemetry(label: string, first: Settings) {
    install(label);
    let set: (s: Settings) => void = () => undefined;
    function Probe() {
      const [settings, setSettings] = useState(first);
      set = setSettings;
      useTelemetry({ settings, modalRef: { current: false }, setOsStr: () => undefined });
      return null;
    }
    root = createRoot(host);
    await act(async () => root!.render(<Probe />));
    await settle();
    return (s: Settings) => act(async () => set(s));
  }

  it('every use name passes the host rule, once each', () => {
    // The host counts only names of lower-case letters, digits and "_" that start with a letter, up to 64 bytes.
    for (const name of USAGE_NAMES) expect(name).toMatch(/^[a-z][a-z0-9_]{0,63}$/);
    expect(new Set(USAGE_NAMES).size).toBe(USAGE_NAMES.length);
  });

  it('window main sends the defaults once; consent follows the preference; withdrawal clears once', async () => {
    const change = await mountTelemetry('main', withUsage(false));
    expect(calls('usage_defaults')).toEqual([{ defaults: JSON.parse(JSON.stringify(defaultSettings())) }]);
    expect(calls('usage_clear')).toEqual([]);
    usageHit('save');
    await change(withUsage(true));
    usageHit('undo');
    await change(withUsage(false));
    await change({ ...withUsage(false), theme: 'light' });
    usageHit('redo');
    await settle();
    expect(calls('usage_hit')).toEqual([{ name: 'undo' }]);
    expect(calls('usage_clear')).toEqual([{}]);
  });

  it('a second main window sends no defaults, and a page starting with consent on clears nothing', async () => {
    await mountTelemetry('main-2', withUsage(true));
    expect(calls('usage_defaults')).toEqual([]);
    expect(calls('usage_clear')).toEqual([]);
    usageHit('toc');
    await settle();
    expect(calls('usage_hit')).toEqual([{ name: 'toc' }]);
  });
});

describe('PrivacyAsk', () => {
  function mountAsk() {
    install();
    const answers: boolean[] = [];
    root = createRoot(host);
    act(() => root!.render(<PrivacyAsk onDecide={(v) => answers.push(v)} />));
    const dialog = document.querySelector<HTMLElement>('[data-privacy-ask]')!;
    return { answers, dialog };
  }

  it('opens with the box unticked, OK focused and no close mark', () => {
    const { dialog } = mountAsk();
    expect(dialog.getAttribute('role')).toBe('dialog');
    expect(dialog.querySelector('[data-privacy-usage]')!.getAttribute('aria-checked')).toBe('false');
    expect(document.activeElement).toBe(dialog.querySelector('[data-privacy-ok]'));
    expect(dialog.querySelectorAll('button').length).toBe(3);
    expect(dialog.textContent).toContain('To help improve Lorvex, please take part in the usage survey.');
  });

  it.each([
    { name: 'OK without ticking answers no', tick: false, close: 'ok', answer: false },
    { name: 'ticking then OK answers yes', tick: true, close: 'ok', answer: true },
    { name: 'Escape with the box ticked answers no', tick: true, close: 'escape', answer: false },
  ])('$name', ({ tick, close, answer }) => {
    const { answers, dialog } = mountAsk();
    if (tick) act(() => dialog.querySelector<HTMLElement>('[data-privacy-usage]')!.click());
    if (close === 'ok') act(() => dialog.querySelector<HTMLElement>('[data-privacy-ok]')!.click());
    else act(() => dialog.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(answers).toEqual([answer]);
  });

  it('clicking the option text ticks the box', () => {
    const { dialog } = mountAsk();
    act(() => dialog.querySelector<HTMLElement>('.pv-opt span')!.click());
    expect(dialog.querySelector('[data-privacy-usage]')!.getAttribute('aria-checked')).toBe('true');
  });
});

describe('openPrivacyPolicy', () => {
  it.each([
    { name: 'opens the address the host gives', answer: () => 'https://maker.invalid/privacy/', opened: ['https://maker.invalid/privacy/'] },
    { name: 'an empty answer opens nothing', answer: () => '', opened: [] },
    { name: 'a failure opens nothing', answer: () => { throw 'no'; }, opened: [] },
  ])('$name', async ({ answer, opened }) => {
    install();
    fake.handle('privacy_url', answer);
    await openPrivacyPolicy();
    expect(fake.openedUrls).toEqual(opened);
  });
});
