import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../../common/bridge';
import { SKILL_BAR_DELAY_MS } from '../../common/constants';
import { defaultSettings, type Settings, type SkillSettings } from '../../common/settings';
import { SKILL_TEXT } from '../../common/skill/skill';
import { installFakeBridge, type FakeBridge } from '../../common/testing/fakeBridge';
import type { NoticeBarSpec } from './notices';

const posted: [string, string | null | undefined, string | null | undefined][] = [];
vi.mock('./notices', async (original) => ({
  ...(await original<typeof import('./notices')>()),
  showNotice: (text: string, sub?: string | null, kind?: string | null) => posted.push([text, sub, kind]),
}));
const { useSkillNotices } = await import('./useSkillNotices');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeBridge;
let root: Root | null = null;
let host: HTMLDivElement;
beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  posted.length = 0;
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  host.remove();
  setBridge(null);
  vi.useRealTimers();
});

// Microtasks only: the bar's tests run on fake timers.
const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
const OLD = '---\nmetadata:\n  version: "0.0.15"\n---\n';
const CLAUDE = '/home/u/.claude/skills/lorvex-md/SKILL.md';

interface Window {
  bar: NoticeBarSpec | null;
  settings: Settings;
  rerender: (patch: Partial<{ settings: Settings; file: object | null; version: string }>) => Promise<void>;
}

async function mount(opts: { label?: string; skill?: Partial<SkillSettings>; file?: object | null; version?: string; seen?: string; files?: Record<string, string> } = {}) {
  fake = installFakeBridge({ label: opts.label ?? 'main' });
  const files = new Map(Object.entries(opts.files ?? {}));
  fake.handle('read_text_file', ({ path }) => files.get(String(path)) ?? Promise.reject('missing'));
  fake.handle('skill_write', ({ path, content }) => {
    files.set(String(path), String(content));
    return null;
  });
  fake.handle('open_settings', () => null);
  let props = {
    settings: { ...defaultSettings(), skill: { ...defaultSettings().skill, ...opts.skill }, skillBarSeen: opts.seen ?? '' },
    file: opts.file === undefined ? {} : opts.file,
    version: opts.version ?? '1.0.12',
  };
  const out = { bar: null, settings: props.settings } as Window & { files: Map<string, string> };
  out.files = files;
  function Probe(p: typeof props) {
    out.bar = useSkillNotices({
      settings: p.settings,
      setSettings: (change) => {
        out.settings = change(out.settings);
      },
      settingsFile: p.file,
      appVersion: p.version,
    });
    return null;
  }
  root = createRoot(host);
  await act(async () => root!.render(<Probe {...props} />));
  await settle();
  out.rerender = async (patch) => {
    props = { ...props, ...patch };
    await act(async () => root!.render(<Probe {...props} />));
    await settle();
  };
  return out;
}

describe('useSkillNotices: start-up refresh', () => {
  it.each<[string, string, object | null, string[]]>([
    ['main rewrites a file of another version', 'main', {}, [CLAUDE]],
    ['another main window leaves it', 'main-2', {}, []],
    ['not before settings.json was read', 'main', null, []],
  ])('%s', async (_name, label, file, updated) => {
    const w = await mount({ label, file, skill: { claude: true }, files: { [CLAUDE]: OLD } });
    expect(posted).toEqual(updated.map((p) => ['Updated the Lorvex Skill', p, 'info']));
    expect(w.files.get(CLAUDE)).toBe(updated.length ? SKILL_TEXT : OLD);
  });

  it('runs once, after the first successful read', async () => {
    const w = await mount({ file: null, skill: { claude: true }, files: { [CLAUDE]: OLD } });
    await w.rerender({ file: {} });
    w.files.set(CLAUDE, OLD);
    await w.rerender({ file: { again: 1 } });
    expect(posted).toHaveLength(1);
    expect(w.files.get(CLAUDE)).toBe(OLD);
  });
});

describe('useSkillNotices: results of a save', () => {
  it('posts one notice per path, in order, failures with their error text', async () => {
    await mount({ label: 'main-3' });
    act(() => {
      fake.fire('skill-result', {
        written: ['/a'],
        updated: ['/b'],
        removed: ['/c'],
        failed: [
          { path: '/d', op: 'remove', error: 'Permission denied' },
          { path: 'x', op: 'write', error: 'invalid_path' },
        ],
      });
      fake.fire('skill-result', null);
      fake.fire('skill-result', { written: 'not a list' });
    });
    expect(posted).toEqual([
      ['Installed the Lorvex Skill', '/a', 'done'],
      ['Updated the Lorvex Skill', '/b', 'done'],
      ['Deleted the Lorvex Skill', '/c', 'done'],
      ['Could not delete the Lorvex Skill', '/d: Permission denied', 'action'],
      ['Could not install the Lorvex Skill', 'x: This path cannot be used', 'action'],
    ]);
  });
});

describe('useSkillNotices: the skill bar', () => {
  it.each<[string, number, Parameters<typeof mount>[0], boolean]>([
    ['not a millisecond early', SKILL_BAR_DELAY_MS - 1, {}, false],
    ['after the delay', SKILL_BAR_DELAY_MS, {}, true],
    ['not while a target is chosen', SKILL_BAR_DELAY_MS, { skill: { dirs: ['/p'] } }, false],
    ['not once seen for this version', SKILL_BAR_DELAY_MS, { seen: '1.0.12' }, false],
    ['again after an update to another version', SKILL_BAR_DELAY_MS, { seen: '1.0.11' }, true],
    ['not while the version is unknown', SKILL_BAR_DELAY_MS, { version: '' }, false],
    ['not before settings.json was read', SKILL_BAR_DELAY_MS, { file: null }, false],
  ])('%s', async (_name, ms, opts, shown) => {
    vi.useFakeTimers();
    const w = await mount({ label: 'main-2', ...opts });
    await act(async () => vi.advanceTimersByTime(ms));
    expect(w.bar?.text ?? null).toBe(shown ? 'Try Lorvex Skill' : null);
  });

  it('a click marks it seen, opens the Skill page and fades out', async () => {
    vi.useFakeTimers();
    const w = await mount({ label: 'main-2' });
    await act(async () => vi.advanceTimersByTime(SKILL_BAR_DELAY_MS));
    act(() => w.bar!.onClick!());
    expect(w.settings.skillBarSeen).toBe('1.0.12');
    expect(fake.invokes.filter((c) => c.command === 'open_settings').map((c) => c.args)).toEqual([{ category: 'skill' }]);
    // The store took the change: the condition no longer holds, the bar stays while it fades.
    await w.rerender({ settings: w.settings });
    expect(w.bar?.leaving).toBe(true);
    await act(async () => vi.advanceTimersByTime(350));
    expect(w.bar).toBeNull();
  });
});
