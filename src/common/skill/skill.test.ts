import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../bridge';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { parseSkillSettings, type SkillSettings } from '../settings';
import {
  SKILL_TEXT,
  SKILL_VERSION,
  autoUpdateSkills,
  normalizeFolder,
  sameFolder,
  skillNone,
  skillTargets,
  skillVersion,
  syncSkillFiles,
  type SkillResult,
} from './skill';

const skill = (s: Partial<SkillSettings>): SkillSettings => ({ claude: false, agents: false, dirs: [], auto: true, ...s });
const fileOf = (version: string | null) =>
  version === null ? '# no frontmatter\n' : `---\nname: lorvex-md\nmetadata:\n  version: "${version}"\n---\n# Skill\n`;

describe('normalizeFolder and sameFolder', () => {
  it.each([
    ['C:\\Users\\me\\', 'C:/Users/me'],
    ['C:\\a\\.\\b\\..\\c', 'C:/a/c'],
    ['C:\\..\\x', 'C:/x'],
    ['\\\\server\\share\\skills', '//server/share/skills'],
    ['..\\x', 'x'],
    ['C:/a//b///', 'C:/a/b'],
    ['/home/u/./p/../q/', '/home/u/q'],
  ])('normalizeFolder(%j) is %j', (input, expected) => {
    expect(normalizeFolder(input)).toBe(expected);
  });

  it.each([
    ['C:\\Users\\me\\.claude\\skills\\', 'C:/Users/me/.claude/skills', true],
    ['/a/b', '/a/b/', true],
    ['/a/./b', '/a/c/../b', true],
    ['/a/B', '/a/b', false],
    ['//srv/x', '/srv/x', false],
  ])('sameFolder(%j, %j) is %s', (a, b, same) => {
    expect(sameFolder(a, b)).toBe(same);
  });

  it('the stored choice keeps one spelling per folder', () => {
    expect(parseSkillSettings({ dirs: ['/p/s/', '/p/s', '/p/S', ' '] }).dirs).toEqual(['/p/s/', '/p/S']);
  });
});

describe('skillTargets and skillNone', () => {
  it.each<[string, Partial<SkillSettings>, string, string[]]>([
    ['nothing chosen', {}, '/home/u', []],
    ['both standard folders, in order', { agents: true, claude: true }, '/home/u/', [
      '/home/u/.claude/skills/lorvex-md/SKILL.md',
      '/home/u/.agents/skills/lorvex-md/SKILL.md',
    ]],
    ['no home folder: only the custom folders', { claude: true, dirs: ['/p/skills'] }, '', ['/p/skills/lorvex-md/SKILL.md']],
    ['a custom folder equal to a standard one counts once', { claude: true, dirs: ['C:\\Users\\me\\.claude\\skills\\'] }, 'C:\\Users\\me', [
      'C:/Users/me/.claude/skills/lorvex-md/SKILL.md',
    ]],
    ['another letter case is another folder', { claude: true, dirs: ['/home/u/.Claude/skills'] }, '/home/u', [
      '/home/u/.claude/skills/lorvex-md/SKILL.md',
      '/home/u/.Claude/skills/lorvex-md/SKILL.md',
    ]],
  ])('%s', (_name, s, home, expected) => {
    expect(skillTargets(skill(s), home)).toEqual(expected);
  });

  it.each<[Partial<SkillSettings>, boolean]>([
    [{}, true],
    [{ auto: false }, true],
    [{ claude: true }, false],
    [{ agents: true }, false],
    [{ dirs: ['/x'] }, false],
  ])('skillNone(%j) is %s', (s, none) => {
    expect(skillNone(skill(s))).toBe(none);
  });
});

describe('skillVersion', () => {
  it.each<[string, string | null | undefined, string | null]>([
    ['double quotes', '---\nmetadata:\n  version: "0.0.16"\n---\n', '0.0.16'],
    ['single quotes', "---\nmetadata:\n  version: '0.0.16'\n---\n", '0.0.16'],
    ['no quotes, blanks around', '---\nmetadata:\t\n\tversion:   0.0.16 \t\n---', '0.0.16'],
    ['mismatched quotes stay', '---\nmetadata:\n  version: "0.0.16\'\n---\n', '"0.0.16\''],
    ['CR LF line breaks', '---\r\nname: x\r\nmetadata:\r\n  other: 1\r\n  version: 0.0.15\r\n---\r\nbody', '0.0.15'],
    ['closed by "..."', '---\nmetadata:\n  version: 2\n...\n# t', '2'],
    ['the first version line of the block wins', '---\nmetadata:\n  version: 1\n  version: 2\n---\n', '1'],
    ['version outside the metadata block', '---\nversion: 1\nmetadata:\n  name: x\n---\n', null],
    ['metadata without indented lines', '---\nmetadata:\nversion: 1\n---\n', null],
    ['version after the block ends', '---\nmetadata:\n  a: 1\nb: 2\n  version: 1\n---\n', null],
    ['a fence of four hyphens does not close', '---\nmetadata:\n  version: 1\n----\n', null],
    ['no closing fence', '---\nmetadata:\n  version: 1\n', null],
    ['no frontmatter', '# Title\nmetadata:\n  version: 1\n', null],
    ['text before the fence', ' ---\nmetadata:\n  version: 1\n---\n', null],
    ['nothing', undefined, null],
    ['empty text', '', null],
  ])('%s', (_name, text, expected) => {
    expect(skillVersion(text)).toBe(expected);
  });
});

describe('the skill file', () => {
  it('has the frontmatter, version and line breaks the agents expect', () => {
    expect(SKILL_VERSION).toBe('0.0.16');
    expect(SKILL_TEXT.startsWith('---\nname: lorvex-md\ndescription: "')).toBe(true);
    expect(SKILL_TEXT).toContain('\nmetadata:\n  version: "0.0.16"\n---\n\n# Lorvex Skill: Writing Markdown for Lorvex\n');
    expect(SKILL_TEXT).not.toContain('\r');
    expect(SKILL_TEXT.endsWith('\n')).toBe(true);
    expect(SKILL_TEXT.length).toBeGreaterThan(11_000);
    expect(SKILL_TEXT.length).toBeLessThan(14_000);
  });

  it('follows the outline in order', () => {
    const headings = [
      '# Lorvex Skill: Writing Markdown for Lorvex',
      '## Recommendations',
      '## Notation used in this document',
      '## Supported syntax [Standard]',
      '## YAML frontmatter [Standard]',
      '## Tables',
      '### Header merging [Automatic]',
      '### Table settings [Lorvex-specific]',
      '### Column settings [Lorvex-specific]',
      '### Cell colours [Lorvex-specific]',
      '## Charts (Mermaid)',
      '### Colours and layout [Automatic]',
      '### Diagrams from external files [Lorvex-specific]',
    ];
    const at = headings.map((h) => SKILL_TEXT.indexOf(`\n${h}\n`));
    expect(at.every((i) => i > 0)).toBe(true);
    expect([...at].sort((a, b) => a - b)).toEqual(at);
  });
});

/** A fake host file system; `alias` maps a path spelling to the file it reaches. */
function fakeFiles(fake: FakeBridge, files: Map<string, string>, opts: { alias?: (p: string) => string; fail?: Record<string, string> } = {}) {
  const real = opts.alias ?? ((p: string) => p);
  const failing = (op: string, path: string) => {
    const err = opts.fail?.[`${op} ${path}`];
    if (err) throw err;
  };
  fake.handle('read_text_file', ({ path }) => {
    failing('read', String(path));
    const text = files.get(real(String(path)));
    if (text === undefined) throw 'No such file or directory';
    return text;
  });
  fake.handle('skill_write', ({ path, content }) => {
    failing('write', String(path));
    if (!String(path).startsWith('/')) throw 'invalid_path';
    files.set(real(String(path)), String(content));
    return null;
  });
  fake.handle('skill_remove', ({ path }) => {
    failing('remove', String(path));
    return files.delete(real(String(path)));
  });
}

const H = '/home/u';
const CLAUDE = `${H}/.claude/skills/lorvex-md/SKILL.md`;
const AGENTS = `${H}/.agents/skills/lorvex-md/SKILL.md`;
const empty = (): SkillResult => ({ written: [], updated: [], removed: [], failed: [] });

describe('syncSkillFiles', () => {
  let fake: FakeBridge;
  afterEach(() => setBridge(null));

  it.each<[string, Record<string, string>, Partial<SkillSettings>, Partial<SkillSettings>, Partial<SkillResult>, Record<string, string>?]>([
    ['a missing file is written', {}, {}, { claude: true }, { written: [CLAUDE] }],
    ['an older version is updated', { [CLAUDE]: fileOf('0.0.15') }, {}, { claude: true }, { updated: [CLAUDE] }],
    ['a newer version is replaced too', { [CLAUDE]: fileOf('0.0.17') }, { claude: true }, { claude: true }, { updated: [CLAUDE] }],
    ['a file without frontmatter is replaced', { [CLAUDE]: fileOf(null) }, {}, { claude: true }, { updated: [CLAUDE] }],
    ['the current version is left alone', { [CLAUDE]: fileOf('0.0.16') }, {}, { claude: true }, {}],
    ['an unreadable file counts as missing', { [CLAUDE]: fileOf('0.0.16') }, {}, { claude: true }, { written: [CLAUDE] }, { [`read ${CLAUDE}`]: 'Permission denied' }],
    ['a dropped target is removed', { [AGENTS]: fileOf('0.0.16') }, { agents: true }, {}, { removed: [AGENTS] }],
    ['a dropped target without its file reports nothing', {}, { agents: true }, {}, {}],
    ['a relative folder fails with the host text, the others go on', {}, {}, { claude: true, dirs: ['rel/skills', '/p'] }, {
      written: [CLAUDE, '/p/lorvex-md/SKILL.md'],
      failed: [{ path: 'rel/skills/lorvex-md/SKILL.md', op: 'write', error: 'invalid_path' }],
    }],
    ['write failures come before remove failures', {}, { agents: true }, { claude: true }, {
      failed: [
        { path: CLAUDE, op: 'write', error: 'Read-only file system' },
        { path: AGENTS, op: 'remove', error: 'Permission denied' },
      ],
    }, { [`write ${CLAUDE}`]: 'Read-only file system', [`remove ${AGENTS}`]: 'Permission denied' }],
  ])('%s', async (_name, start, prev, next, expected, fail) => {
    fake = installFakeBridge();
    const files = new Map(Object.entries(start));
    fakeFiles(fake, files, { fail });
    expect(await syncSkillFiles(skill(prev), skill(next), H)).toEqual({ ...empty(), ...expected });
    for (const path of [...(expected.written ?? []), ...(expected.updated ?? [])]) expect(files.get(path)).toBe(SKILL_TEXT);
    for (const path of expected.removed ?? []) expect(files.has(path)).toBe(false);
  });

  it('a folder reached under two spellings keeps its file', async () => {
    // "/p/link" is a link to "/p/real": the old and the new choice name the same file.
    fake = installFakeBridge();
    const files = new Map([['/p/real/lorvex-md/SKILL.md', fileOf('0.0.15')]]);
    fakeFiles(fake, files, { alias: (p) => p.replace('/p/link/', '/p/real/') });
    const result = await syncSkillFiles(skill({ dirs: ['/p/link'] }), skill({ dirs: ['/p/real'] }), H);
    expect(files.get('/p/real/lorvex-md/SKILL.md')).toBe(SKILL_TEXT);
    expect(result).toEqual({ ...empty(), removed: ['/p/link/lorvex-md/SKILL.md'], written: ['/p/real/lorvex-md/SKILL.md'] });
  });
});

describe('autoUpdateSkills', () => {
  afterEach(() => setBridge(null));

  it.each<[string, Record<string, string>, Partial<SkillSettings>, string[], Record<string, string>?]>([
    ['other versions are rewritten, missing files never created', { [CLAUDE]: fileOf('0.0.15'), [AGENTS]: fileOf('0.0.16'), '/p/lorvex-md/SKILL.md': fileOf('9') }, {
      claude: true, agents: true, dirs: ['/p', '/q'],
    }, [CLAUDE, '/p/lorvex-md/SKILL.md']],
    ['off: nothing is read', { [CLAUDE]: fileOf('0.0.15') }, { claude: true, auto: false }, []],
    ['a failed write is skipped quietly', { [CLAUDE]: fileOf('0.0.15'), [AGENTS]: fileOf('0.0.15') }, { claude: true, agents: true }, [AGENTS], {
      [`write ${CLAUDE}`]: 'Read-only file system',
    }],
  ])('%s', async (_name, start, s, expected, fail) => {
    const fake = installFakeBridge();
    const files = new Map(Object.entries(start));
    fakeFiles(fake, files, { fail });
    expect(await autoUpdateSkills(skill(s), H)).toEqual(expected);
    expect(files.has('/q/lorvex-md/SKILL.md')).toBe(false);
    if (s.auto === false) expect(fake.commands()).toEqual([]);
  });
});
