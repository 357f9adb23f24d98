/** The Skill page: the folders that receive the agent-skill file, automatic updates, and what a save will do. */
import { FolderOpen } from 'lucide-react';
import type { I18nKey } from '../common/i18n';
import { sameFolder, type SkillSettings } from '../common/settings';
import { skillNone, skillTargets } from '../common/skill/skill';
import { pickFolder } from './controls/pickers';
import { switchRow } from './rowHelpers';
import { differs, type RowContext } from './rowContext';
import type { SettingGroup, SettingRow } from './rowModel';
import type { Translate } from './translator';

/** The box listing the files a save installs and the ones it deletes. */
function SkillPaths({ store, remove, stored, tr }: { store: string[]; remove: string[]; stored: boolean; tr: Translate }) {
  const head = store.length === 0 ? 'set.skillPathsNone' : stored ? 'set.skillPathsStored' : 'set.skillPathsStore';
  return (
    <div className="set-box" data-skill-paths="">
      <div className="set-box-h">{tr(head)}</div>
      {store.map((p) => (
        <div key={p} data-skill-store="">
          {p}
        </div>
      ))}
      {remove.length > 0 ? <div className="set-box-h">{tr('set.skillPathsRemove')}</div> : null}
      {remove.map((p) => (
        <div key={p} data-skill-remove="">
          {p}
        </div>
      ))}
    </div>
  );
}

// Folder names, shown as they are in every language.
const CLAUDE_LABEL = '.claude/skills' as I18nKey;
const AGENTS_LABEL = '.agents/skills' as I18nKey;

export function skillRows(ctx: RowContext): SettingGroup[] {
  const { settings, saved, setSettings, tr, homeDir } = ctx;
  const s = settings.skill;
  const setSkill = (change: (k: SkillSettings) => SkillSettings) =>
    setSettings((cur) => ({ ...cur, skill: change(cur.skill) }));
  const dirsDirty = differs(s.dirs, saved.skill.dirs);

  const dirRows: SettingRow[] = s.dirs.map((dir, i) => ({
    id: `skillDir${i}`,
    label: dir,
    path: true,
    sub: true,
    desc: 'set.skillCustomDesc',
    title: 'set.skillCustom',
    dirty: dirsDirty,
    control: (
      <button
        type="button"
        className="set-x"
        aria-label={tr('set.skillRemoveDir')}
        onClick={(e) => {
          e.stopPropagation();
          setSkill((k) => ({ ...k, dirs: k.dirs.filter((_, j) => j !== i) }));
        }}
      >
        ×
      </button>
    ),
  }));

  const targets = skillTargets(s, homeDir);
  const savedTargets = skillTargets(saved.skill, homeDir);
  const none = skillNone(s);

  return [
    {
      intro: 'set.skillIntro',
      title: 'set.skillStep1',
      rows: [
        { id: 'skillUser', label: 'set.skillUser', hint: 'set.skillUserHint', desc: 'set.skillUserDesc', cap: true },
        switchRow('skillClaude', CLAUDE_LABEL, s.claude, s.claude !== saved.skill.claude, (on) => setSkill((k) => ({ ...k, claude: on })), {
          sub: true,
          hint: 'set.skillClaudeHint',
          desc: 'set.skillClaudeDesc',
        }),
        switchRow('skillAgents', AGENTS_LABEL, s.agents, s.agents !== saved.skill.agents, (on) => setSkill((k) => ({ ...k, agents: on })), {
          sub: true,
          hint: 'set.skillAgentsHint',
          desc: 'set.skillAgentsDesc',
        }),
        { id: 'skillCustom', label: 'set.skillCustom', hint: 'set.skillCustomHint', desc: 'set.skillCustomDesc', cap: true },
        ...dirRows,
        {
          id: 'skillAdd',
          label: 'common.chooseFolder',
          sub: true,
          action: true,
          desc: 'set.skillCustomDesc',
          title: 'set.skillCustom',
          icon: <FolderOpen aria-hidden="true" />,
          run: () =>
            void pickFolder('').then((dir) => {
              if (dir === null) return;
              setSkill((k) => (k.dirs.some((d) => sameFolder(d, dir)) ? k : { ...k, dirs: [...k.dirs, dir] }));
            }),
        },
      ],
    },
    {
      title: 'set.skillStep2',
      rows: [
        switchRow('skillAuto', 'set.skillAuto', s.auto, s.auto !== saved.skill.auto, (on) => setSkill((k) => ({ ...k, auto: on })), {
          desc: 'set.skillAutoDesc',
          disabled: none,
        }),
      ],
    },
    {
      rows: [
        {
          id: 'skillPaths',
          desc: 'set.skillPathsDesc',
          title: 'set.skillPaths',
          block: (
            <SkillPaths
              store={targets}
              remove={savedTargets.filter((p) => !targets.includes(p))}
              stored={targets.every((p) => savedTargets.includes(p))}
              tr={tr}
            />
          ),
        },
      ],
    },
  ];
}
