import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../common/bridge';
import { translateIn } from '../common/i18n';
import { defaultSettings, type Settings } from '../common/settings';
import { settingsFixture } from './testing/settingsHost';

afterEach(() => setBridge(null));

const withLang = (lang: Settings['lang']) => (s: Settings): Settings => ({ ...s, lang });
const themeOf = () => document.documentElement.getAttribute('data-theme');

describe('settings store: start', () => {
  it.each([
    ['missing', undefined],
    ['empty', ''],
    ['invalid', '{"lang": '],
    ['an array', '["fr"]'],
    ['megabytes long', `{"x": "${'a'.repeat(3_000_000)}", "lang": `],
  ])('opens with the defaults when settings.json is %s', async (_name, text) => {
    const f = await settingsFixture(text);
    expect(f.store.get().saved).toEqual(defaultSettings());
    expect(f.store.get().file).toEqual({});
  });

  it('holds nothing before the read answers, then the parsed file and the folders', async () => {
    const f = await settingsFixture('{"lang":"fr","theme":"light"}', false);
    let open!: () => void;
    f.host.readGate = new Promise((r) => (open = r));
    const started = f.store.start();
    await Promise.resolve();
    expect(f.store.get().saved).toBeNull();
    open();
    await started;
    const s = f.store.get();
    expect([s.saved?.lang, s.saved?.theme, themeOf()]).toEqual(['fr', 'light', 'light']);
    expect([s.defaultPictDir, s.homeDir, s.version]).toEqual(['/home/u/Lorvex/pict', '/home/u', '1.0.12']);
  });

  it('keeps empty folder texts when the folder services fail', async () => {
    const f = await settingsFixture('{}', false);
    f.host.fail('default_pict_dir', 'boom');
    f.host.pictDir = 7;
    const broken = { ...f.host.bridge, homeDir: async () => Promise.reject('unknown path') };
    setBridge(broken);
    await f.store.start();
    expect([f.store.get().defaultPictDir, f.store.get().homeDir]).toEqual(['', '']);
  });
});

describe('settings store: draft and preview', () => {
  it('applies and previews every change; a value changed back is clean', async () => {
    const f = await settingsFixture('{"theme":"dark"}');
    f.store.changeDraft((s) => ({ ...s, theme: 'light' }));
    expect([themeOf(), f.store.dirty()]).toEqual(['light', true]);
    f.store.changeDraft((s) => ({ ...s, theme: 'dark' }));
    expect([themeOf(), f.store.dirty()]).toEqual(['dark', false]);
    expect(f.sent('settings-preview').map((d) => (d as Settings).theme)).toEqual(['light', 'dark']);
    expect(f.host.writes()).toEqual([]);
  });

  it('reset keeps language, image, skill and privacy choices and returns every other key to its default', async () => {
    const stored = {
      lang: 'fr', theme: 'light', imageDir: '/p', imageRules: [{ prefix: '/a', dir: '/b' }], imageMaxWidth: 0,
      skill: { claude: true, agents: false, dirs: [], auto: false }, skillBarSeen: '1.0.0',
      privacy: { usage: true, autoError: true }, tts: { rate: 2 }, tocDepth: 5, railFolded: true,
      colors: { light: { appText: '#123456' }, dark: {} }, indentHeading: 40, doc: { fontSize: 20 },
    };
    const f = await settingsFixture(JSON.stringify(stored));
    f.store.reset();
    const d = f.store.get().draft!;
    const keep = ['lang', 'imageDir', 'imageRules', 'imageMaxWidth', 'skill', 'skillBarSeen', 'privacy'];
    for (const k of keep) expect(d[k], k).toEqual(f.store.get().saved![k]);
    for (const k of ['theme', 'colors', 'doc', 'indentHeading', 'tts', 'tocDepth', 'railFolded']) {
      expect(d[k], k).toEqual(defaultSettings()[k]);
    }
    expect(await f.store.commit()).toBe(true);
    expect(f.file().tts).toEqual(defaultSettings().tts);
    expect(f.file().tocDepth).toBe(2);
  });
});

describe('settings store: save', () => {
  it('writes only the changed keys and keeps a key another window wrote meanwhile', async () => {
    const f = await settingsFixture('{"lang":"en","theme":"dark","railFolded":false}');
    f.store.changeDraft(withLang('fr'));
    f.host.files.set('settings.json', '{"lang":"en","theme":"dark","railFolded":true,"zoomHint":1}');
    expect(await f.store.commit()).toBe(true);
    // railFolded was unchanged against the file image, so the other writer's value stands.
    expect(f.file()).toMatchObject({ lang: 'fr', theme: 'dark', railFolded: true, zoomHint: 1 });
    expect([f.destroyed(), f.sent('settings-restore').length]).toEqual([true, 0]);
  });

  it('writes every key of the draft on a fresh installation', async () => {
    const f = await settingsFixture();
    f.store.changeDraft(withLang('th'));
    await f.store.commit();
    expect(Object.keys(f.file())).toEqual(Object.keys(defaultSettings()).filter((k) => k !== 'skillBarSeen'));
    expect(f.file().lang).toBe('th');
  });

  it.each([
    ['a skill change stamps the version', { claude: true }, '1.0.12'],
    ['other changes leave skillBarSeen alone', null, undefined],
  ])('%s', async (_name, skill, seen) => {
    const f = await settingsFixture('{"skillBarSeen":"0.9.0","lang":"en"}');
    f.host.files.set('settings.json', '{"skillBarSeen":"0.9.0","lang":"en"}');
    f.store.changeDraft((s) => ({ ...s, lang: 'fr', skillBarSeen: 'draft', skill: skill ? { ...s.skill, ...skill } : s.skill }));
    await f.store.commit();
    expect(f.file().skillBarSeen).toBe(seen ?? '0.9.0');
  });

  it.each([
    ['an error', ['denied'], 'denied'],
    ['five conflicts', ['conflict', 'conflict', 'conflict', 'conflict', 'conflict'], 'conflict'],
  ])('after %s keeps window and draft and shows the failure', async (_name, errors, shown) => {
    const f = await settingsFixture('{"lang":"en"}');
    f.store.changeDraft(withLang('fr'));
    f.host.fail('config_write', ...errors);
    expect(await f.store.commit()).toBe(false);
    expect([f.destroyed(), f.store.get().draft?.lang, f.store.get().saving]).toEqual([false, 'fr', false]);
    expect(f.sent('settings-restore')).toEqual([]);
    const box = f.host.bridge.dialogs.at(-1)!;
    expect([box.kind, box.text, box.options]).toEqual([
      'message',
      translateIn('fr', 'file.saveFailed', { err: shown }),
      { title: 'Lorvex', kind: 'error' },
    ]);
    expect(f.file()).toEqual({ lang: 'en' });
    // The next try goes through.
    expect(await f.store.commit()).toBe(true);
    expect(f.file().lang).toBe('fr');
  });

  it('refuses a second save while one runs', async () => {
    const f = await settingsFixture('{"lang":"en"}');
    f.store.changeDraft(withLang('fr'));
    const first = f.store.commit();
    expect(await f.store.commit()).toBe(false);
    await first;
    expect(f.host.writes('settings.json')).toHaveLength(1);
  });
});

describe('settings store: cancel', () => {
  it.each([
    ['clean: closes without asking', false, [], true],
    ['dirty, Yes: closes', true, [true], true],
    ['dirty, No: stays', true, [false], false],
    ['dirty, question fails: stays', true, [], false],
  ])('%s', async (_name, change, answers, closes) => {
    const f = await settingsFixture('{"theme":"dark"}');
    if (change) f.store.changeDraft((s) => ({ ...s, theme: 'light' }));
    f.host.bridge.answerDialog(...answers);
    expect(await f.store.cancel()).toBe(closes);
    expect(f.destroyed()).toBe(closes);
    expect(f.host.bridge.dialogs.filter((d) => d.kind === 'ask').length).toBe(change ? 1 : 0);
    if (closes) {
      expect([themeOf(), f.sent('settings-restore').length]).toEqual(['dark', 1]);
    } else {
      expect([themeOf(), f.store.get().draft?.theme]).toEqual(['light', 'light']);
    }
  });

  it('asks in the draft language, focused, as a warning', async () => {
    const f = await settingsFixture('{"lang":"en"}');
    f.store.changeDraft(withLang('fr'));
    f.host.bridge.answerDialog(false);
    await f.store.cancel();
    expect(f.host.bridge.currentWindow.ops.map((o) => o.op)).toContain('setFocus');
    expect(f.host.bridge.dialogs[0]).toEqual({
      kind: 'ask',
      text: translateIn('fr', 'set.confirmClose'),
      options: { title: 'Lorvex', kind: 'warning' },
    });
  });
});

describe('settings store: export', () => {
  it('writes the saved preferences, not the draft, 2-space indented', async () => {
    const f = await settingsFixture('{"lang":"en"}');
    f.store.changeDraft(withLang('fr'));
    f.host.bridge.answerDialog('/tmp/out.json');
    await f.store.exportSettings();
    const call = f.host.calls.find((c) => c.command === 'write_text_file')!;
    expect(call.args.path).toBe('/tmp/out.json');
    expect(call.args.content).toBe(JSON.stringify(f.store.get().saved, null, 2));
    expect(JSON.parse(call.args.content as string).lang).toBe('en');
    expect(f.host.bridge.dialogs[0].options).toEqual({
      defaultPath: 'lorvex-settings.json',
      filters: [{ name: 'JSON', extensions: ['json'] }],
    });
  });

  it.each([
    ['a cancelled dialog writes nothing', null, null, 0],
    ['a failed write shows the failure', '/ro/x.json', 'Permission denied', 1],
  ])('%s', async (_name, path, failure, boxes) => {
    const f = await settingsFixture('{}');
    f.host.bridge.answerDialog(path);
    if (failure) f.host.bridge.handle('write_text_file', () => Promise.reject(failure));
    await f.store.exportSettings();
    expect(f.host.calls.filter((c) => c.command === 'write_text_file')).toHaveLength(path ? 1 : 0);
    const shown = f.host.bridge.dialogs.filter((d) => d.kind === 'message');
    expect(shown).toHaveLength(boxes);
    if (boxes) expect(shown[0].text).toBe('Could not save the file: Permission denied');
  });
});

describe('settings store: skill files follow a save', () => {
  const CLAUDE = '/home/u/.claude/skills/lorvex-md/SKILL.md';
  const AGENTS = '/home/u/.agents/skills/lorvex-md/SKILL.md';
  async function withSkillFiles(saved: string, files: Record<string, string>) {
    const f = await settingsFixture(saved);
    const disk = new Map(Object.entries(files));
    f.host.bridge.handle('read_text_file', ({ path }) => disk.get(String(path)) ?? Promise.reject('missing'));
    f.host.bridge.handle('skill_write', ({ path, content }) => {
      disk.set(String(path), String(content));
      return null;
    });
    f.host.bridge.handle('skill_remove', ({ path }) => disk.delete(String(path)));
    return { f, disk };
  }

  it('installs and removes as the choice changed and tells every window', async () => {
    const { f, disk } = await withSkillFiles('{"skill":{"agents":true}}', { [AGENTS]: 'old' });
    f.store.changeDraft((s) => ({ ...s, skill: { ...s.skill, claude: true, agents: false } }));
    expect(await f.store.commit()).toBe(true);
    expect(f.sent('skill-result')).toEqual([{ written: [CLAUDE], updated: [], removed: [AGENTS], failed: [] }]);
    expect([disk.has(CLAUDE), disk.has(AGENTS), f.destroyed()]).toEqual([true, false, true]);
  });

  it('any save recreates a file deleted by hand', async () => {
    const { f, disk } = await withSkillFiles('{"skill":{"claude":true},"lang":"en"}', {});
    f.store.changeDraft(withLang('fr'));
    await f.store.commit();
    expect(f.sent('skill-result')).toEqual([{ written: [CLAUDE], updated: [], removed: [], failed: [] }]);
    expect(disk.has(CLAUDE)).toBe(true);
  });

  it('nothing to do: no event', async () => {
    const { f } = await withSkillFiles('{"lang":"en"}', {});
    f.store.changeDraft(withLang('fr'));
    await f.store.commit();
    expect(f.sent('skill-result')).toEqual([]);
  });

  it('a failed settings write touches no skill file', async () => {
    const { f } = await withSkillFiles('{}', {});
    f.store.changeDraft((s) => ({ ...s, skill: { ...s.skill, claude: true } }));
    f.host.fail('config_write', 'denied');
    expect(await f.store.commit()).toBe(false);
    expect(f.host.bridge.commands().filter((c) => c.startsWith('skill_') || c === 'read_text_file')).toEqual([]);
  });
});
