import { FolderOpen } from 'lucide-react';
import { pickFolder } from './controls/pickers';
import type { RuleDraft } from './rowContext';
import { useTranslate } from './translator';

export interface RuleFormProps {
  draft: RuleDraft;
  setDraft: (draft: RuleDraft) => void;
  /** Appends the rule (trimmed). */
  onAdd: (rule: RuleDraft) => void;
}

/** The new-rule form below "Add rule": two folders, each typed or picked; Add once both hold text. */
export function RuleForm({ draft, setDraft, onAdd }: RuleFormProps) {
  const t = useTranslate();
  const prefix = draft.prefix.trim();
  const dir = draft.dir.trim();
  const ready = prefix !== '' && dir !== '';
  const field = (key: keyof RuleDraft, caption: 'set.docFolder' | 'common.saveLocation', example: string) => (
    <label className="set-field">
      <span className="set-cap">{t(caption)}</span>
      <span className="set-fieldrow">
        <input
          className="set-input"
          data-rule-field={key}
          value={draft[key]}
          placeholder={t('set.example', { v: example })}
          onChange={(e) => setDraft({ ...draft, [key]: e.currentTarget.value })}
        />
        <button
          type="button"
          className="set-ico"
          aria-label={t('common.chooseFolder')}
          onClick={async () => {
            const path = await pickFolder(draft[key]);
            if (path !== null) setDraft({ ...draft, [key]: path });
          }}
        >
          <FolderOpen aria-hidden="true" />
        </button>
      </span>
    </label>
  );
  return (
    <div className="set-ruleform">
      {field('prefix', 'set.docFolder', 'C:\\Documents\\Project')}
      {field('dir', 'common.saveLocation', 'C:\\Documents\\Project\\pict')}
      <button
        type="button"
        className="set-link"
        data-rule-add=""
        disabled={!ready}
        onClick={() => {
          if (!ready) return;
          onAdd({ prefix, dir });
          setDraft({ prefix: '', dir: '' });
        }}
      >
        {t('common.add')}
      </button>
    </div>
  );
}
