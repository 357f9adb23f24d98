/**
 * The settings window's state and its flows, outside React: the saved preferences and the file image they came
 * from, the draft that every change builds and previews, and save, cancel, reset and export. The dialog reads it
 * through `useSyncExternalStore`; unit tests drive it directly on the fake bridge.
 */
import { bridge, emit, invoke } from '../common/bridge';
import { configFiles, configJson, parseJsonObject, readConfigFile, tryUpdateConfigFile } from '../common/config';
import { applySettings } from '../common/apply';
import { loadUserFonts } from '../common/fonts';
import { APP_TITLE } from '../common/constants';
import { translateIn } from '../common/i18n';
import { parseSettings, type Settings, type SkillSettings } from '../common/settings';
import { skillResultEmpty, syncSkillFiles } from '../common/skill/skill';
import { keysToSave, mergeKeys, resetSettings } from './draft';
import { isDirty } from './rowModel';

export interface SettingsState {
  /** The stored preferences; null until `settings.json` was first read. */
  saved: Settings | null;
  /** The file's top-level object as last read or written: the base of a save's changed keys. */
  file: Record<string, unknown>;
  draft: Settings | null;
  saving: boolean;
  defaultPictDir: string;
  homeDir: string;
  /** The application version; "" when unknown. */
  version: string;
}

export interface SettingsStore {
  get(): SettingsState;
  subscribe(listener: () => void): () => void;
  /** The draft when there is one, else the saved preferences. */
  effective(): Settings | null;
  dirty(): boolean;
  /** Reads `settings.json` and asks the folder services; resolves when the preferences are known. */
  start(): Promise<void>;
  changeDraft(change: (s: Settings) => Settings): void;
  /** Closes without saving, asking first while the draft holds changes; resolves true when the window went. */
  cancel(): Promise<boolean>;
  /** Saves the changed keys and closes; a failed write shows a message and keeps window and draft. */
  commit(): Promise<boolean>;
  reset(): void;
  /** Writes the saved preferences (never the draft) to a file the user picks. */
  exportSettings(): Promise<void>;
}

const SAVE_FILTERS = [{ name: 'JSON', extensions: ['json'] }];

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export function createSettingsStore(): SettingsStore {
  let state: SettingsState = {
    saved: null,
    file: {},
    draft: null,
    saving: false,
    defaultPictDir: '',
    homeDir: '',
    version: '',
  };
  const listeners = new Set<() => void>();
  const set = (patch: Partial<SettingsState>) => {
    state = { ...state, ...patch };
    for (const l of [...listeners]) l();
  };
  const effective = () => state.draft ?? state.saved;
  const dirty = () => state.saved !== null && isDirty(state.draft, state.saved);
  const lang = () => effective()?.lang ?? 'en';

  const failBox = (err: string) =>
    bridge()
      .message(translateIn(lang(), 'file.saveFailed', { err }), { title: APP_TITLE, kind: 'error' })
      .catch(() => undefined);

  /** Destroys the window, telling the main windows first to go back to their saved preferences. */
  async function close(restore: boolean): Promise<void> {
    if (restore) await emit('settings-restore').catch(() => undefined);
    await bridge()
      .currentWindow.destroy()
      .catch(() => undefined);
  }

  /** After a saved change: the skill files follow the saved choice; the main windows are told what happened. */
  async function syncSkills(before: SkillSettings, after: SkillSettings): Promise<void> {
    let home = state.homeDir;
    if (home === '') {
      home = await bridge()
        .homeDir()
        .then(
          (d) => (typeof d === 'string' ? d : ''),
          () => '',
        );
    }
    const result = await syncSkillFiles(before, after, home);
    if (!skillResultEmpty(result)) await emit('skill-result', result).catch(() => undefined);
  }

  const store: SettingsStore = {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    effective,
    dirty,

    async start() {
      let version = '';
      try {
        version = bridge().appVersion() ?? '';
      } catch {
        version = '';
      }
      const folders = Promise.all([
        invoke<string>('default_pict_dir').then(
          (d) => (typeof d === 'string' ? d : ''),
          () => '',
        ),
        bridge()
          .homeDir()
          .then(
            (d) => (typeof d === 'string' ? d : ''),
            () => '',
          ),
      ]).then(([defaultPictDir, homeDir]) => set({ defaultPictDir, homeDir }));
      // The added fonts, so that font choices show in their faces here too.
      const fonts = loadUserFonts().catch(() => undefined);
      let text = '';
      try {
        text = await readConfigFile(configFiles.settings);
      } catch {
        text = '';
      }
      if (typeof text !== 'string') text = '';
      const saved = parseSettings(text);
      applySettings(saved);
      set({ saved, file: parseJsonObject(text), version });
      await Promise.all([folders, fonts]);
    },

    changeDraft(change) {
      const base = effective();
      if (!base) return;
      const draft = change(base);
      applySettings(draft);
      set({ draft });
      emit('settings-preview', draft).catch(() => undefined);
    },

    async cancel() {
      if (dirty()) {
        let leave = false;
        try {
          await bridge()
            .currentWindow.setFocus()
            .catch(() => undefined);
          leave = await bridge().ask(translateIn(lang(), 'set.confirmClose'), { title: APP_TITLE, kind: 'warning' });
        } catch {
          leave = false;
        }
        if (!leave) return false;
      }
      if (state.saved) applySettings(state.saved);
      set({ draft: null });
      await close(true);
      return true;
    },

    async commit() {
      if (state.saving || !state.saved) return false;
      const { draft, saved, file, version } = state;
      if (draft && dirty()) {
        set({ saving: true });
        const changed = keysToSave(file, saved, draft, version);
        const result = await tryUpdateConfigFile(configFiles.settings, (current) => mergeKeys(current, changed));
        if (!result.ok) {
          set({ saving: false });
          await failBox(result.error);
          return false;
        }
        set({ file: result.value, saved: parseSettings(configJson(result.value)) });
        await syncSkills(saved.skill, draft.skill);
      }
      set({ draft: null });
      await close(false);
      return true;
    },

    reset() {
      store.changeDraft(resetSettings);
    },

    async exportSettings() {
      const saved = state.saved;
      if (!saved) return;
      let path: string | null = null;
      try {
        path = await bridge().saveDialog({ defaultPath: 'lorvex-settings.json', filters: SAVE_FILTERS });
      } catch {
        path = null;
      }
      if (!path) return;
      try {
        await invoke('write_text_file', { path, content: configJson(saved) });
      } catch (e) {
        await failBox(errorText(e));
      }
    },
  };
  return store;
}
