/**
 * The agent skill in a main window: the window `main` refreshes installed skill files of another version once the
 * preferences file has been read; every main window turns the settings window's `skill-result` into notices and,
 * after a while, offers the skill to users who have chosen no skill folder.
 */
import { Info } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { bridge, invoke } from '../../common/bridge';
import { SKILL_BAR_DELAY_MS } from '../../common/constants';
import { translate } from '../../common/i18n';
import { errorMessage, windowLabel } from '../../common/paths';
import type { Settings } from '../../common/settings';
import { autoUpdateSkills, skillNone, type SkillResult } from '../../common/skill/skill';
import { useHostEvent } from '../../common/useHostEvent';
import { NOTICE_FADE_MS, showNotice, type NoticeBarSpec } from './notices';

export interface SkillNoticesInput {
  settings: Settings;
  setSettings: (change: (current: Settings) => Settings) => void;
  /** The preferences file's image; null until `settings.json` has been read. */
  settingsFile: object | null;
  /** The running version; "" until the platform has answered. */
  appVersion: string;
}

/** The skill bar's offer text: the product's name, the same in every language. */
export const SKILL_BAR_TEXT = 'Try Lorvex Skill';

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const text = (value: unknown): string => (typeof value === 'string' ? value : String(value));

/** One notice per path of a save's skill result, in the order written, updated, removed, failed. */
export function showSkillResult(payload: Partial<SkillResult> | null | undefined): void {
  const r = payload ?? {};
  for (const path of list(r.written)) showNotice(translate('file.skillStored'), text(path), 'done');
  for (const path of list(r.updated)) showNotice(translate('file.skillUpdated'), text(path), 'done');
  for (const path of list(r.removed)) showNotice(translate('file.skillRemoved'), text(path), 'done');
  for (const entry of list(r.failed)) {
    const f = (entry ?? {}) as Partial<SkillResult['failed'][number]>;
    const key = f.op === 'remove' ? 'file.skillRemoveFailed' : 'file.skillStoreFailed';
    showNotice(translate(key), `${text(f.path)}: ${errorMessage(f.error)}`, 'action');
  }
}

/**
 * Runs the window's skill duties; call once from the window's root.
 * @returns the skill bar to offer, or null
 */
export function useSkillNotices({ settings, setSettings, settingsFile, appVersion }: SkillNoticesInput): NoticeBarSpec | null {
  const ranUpdate = useRef(false);
  const [delayed, setDelayed] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const fade = useRef<ReturnType<typeof setTimeout> | null>(null);

  // Start-up refresh, in `main` only, the first time the preferences come from the file.
  useEffect(() => {
    if (ranUpdate.current || settingsFile === null || windowLabel() !== 'main') return;
    ranUpdate.current = true;
    const skill = settings.skill;
    void (async () => {
      const home = await bridge()
        .homeDir()
        .then(
          (d) => (typeof d === 'string' ? d : ''),
          () => '',
        );
      for (const path of await autoUpdateSkills(skill, home)) showNotice(translate('file.skillUpdated'), path, 'info');
    })();
  }, [settingsFile, settings.skill]);

  useHostEvent<Partial<SkillResult> | null>('skill-result', showSkillResult);

  useEffect(() => {
    const timer = setTimeout(() => setDelayed(true), SKILL_BAR_DELAY_MS);
    return () => {
      clearTimeout(timer);
      if (fade.current !== null) clearTimeout(fade.current);
    };
  }, []);

  const offered =
    delayed && appVersion !== '' && settingsFile !== null && skillNone(settings.skill) && settings.skillBarSeen !== appVersion;
  if (!offered && !leaving) return null;
  return {
    icon: <Info className="size-4" strokeWidth={1.75} aria-hidden="true" />,
    text: SKILL_BAR_TEXT,
    leaving,
    onClick: () => {
      setLeaving(true);
      if (fade.current !== null) clearTimeout(fade.current);
      fade.current = setTimeout(() => {
        fade.current = null;
        setLeaving(false);
      }, NOTICE_FADE_MS);
      if (offered) setSettings((cur) => ({ ...cur, skillBarSeen: appVersion }));
      invoke('open_settings', { category: 'skill' }).catch(() => undefined);
    },
  };
}
