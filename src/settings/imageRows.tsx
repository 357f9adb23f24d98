/** The Images page: the width limit of pasted images and the rules that pick their save folder. */
import { FolderOpen, Plus } from 'lucide-react';
import { StepperField } from './controls/StepperField';
import { pickFolder } from './controls/pickers';
import { RuleForm } from './RuleForm';
import { switchRow } from './rowHelpers';
import { differs, type RowContext } from './rowContext';
import type { SettingGroup, SettingRow } from './rowModel';
import { Tooltip, TooltipContent, TooltipTrigger } from '../workspace/ui/Tooltip';
import { TOOLTIP_DELAY_MS } from '../workspace/ui/classes';

/** The width the limit switch restores. */
export const DEFAULT_IMAGE_MAX_WIDTH = 960;
export const IMAGE_WIDTH_MIN = 16;
export const IMAGE_WIDTH_MAX = 9999;

/** A path cut at its start, with the whole path in a tooltip. */
export function PathText({ path }: { path: string }) {
  return (
    <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
      <TooltipTrigger asChild>
        <span className="set-path">
          <bdi>{path}</bdi>
        </span>
      </TooltipTrigger>
      <TooltipContent kind="path" side="bottom" align="start">
        {path}
      </TooltipContent>
    </Tooltip>
  );
}

export function imageRows(ctx: RowContext): SettingGroup[] {
  const { settings: s, saved, setSettings, tr } = ctx;
  const width = s.imageMaxWidth;
  const limited = width > 0;
  const setWidth = (v: number) => setSettings((cur) => ({ ...cur, imageMaxWidth: v }));

  const widthRows: SettingRow[] = [
    switchRow('imageMaxMode', 'set.limitWidth', limited, limited !== saved.imageMaxWidth > 0, (on) => setWidth(on ? DEFAULT_IMAGE_MAX_WIDTH : 0), {
      desc: 'set.limitWidthDesc',
    }),
  ];
  if (limited) {
    widthRows.push({
      id: 'imageMaxWidth',
      label: 'set.maxWidth',
      desc: 'set.maxWidthDesc',
      dirty: width !== saved.imageMaxWidth,
      control: (
        <StepperField
          value={width}
          min={IMAGE_WIDTH_MIN}
          max={IMAGE_WIDTH_MAX}
          step={10}
          unit="set.pxUnit"
          fieldProps={{ 'data-image-max-width': '' }}
          onChange={setWidth}
        />
      ),
      left: () => setWidth(Math.max(IMAGE_WIDTH_MIN, width - 10)),
      right: () => setWidth(Math.min(IMAGE_WIDTH_MAX, width + 10)),
    });
  }

  const rulesDirty = differs(s.imageRules, saved.imageRules);
  const ruleRows: SettingRow[] = s.imageRules.map((rule, i) => ({
    id: `rule${i}`,
    label: rule.prefix,
    path: true,
    desc: 'set.rulesDesc',
    dirty: rulesDirty,
    control: (
      <>
        <PathText path={rule.dir} />
        <button
          type="button"
          className="set-x"
          aria-label={tr('set.deleteRule')}
          onClick={(e) => {
            e.stopPropagation();
            setSettings((cur) => ({ ...cur, imageRules: cur.imageRules.filter((_, j) => j !== i) }));
          }}
        >
          ×
        </button>
      </>
    ),
    sample: (
      <div className="set-mono">
        {rule.prefix}
        <br />
        {'→ '}
        {rule.dir}
      </div>
    ),
  }));
  const folder = s.imageDir || ctx.defaultPictDir;
  ruleRows.push({
    id: 'imageDir',
    label: 'set.otherRule',
    desc: 'set.otherRuleDesc',
    dirty: s.imageDir !== saved.imageDir,
    control: (
      <>
        <PathText path={folder} />
        <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
          <TooltipTrigger asChild>
            <button
              type="button"
              className="set-ico"
              aria-label={tr('set.change')}
              data-image-dir-change=""
              onClick={async () => {
                const dir = await pickFolder(folder);
                if (dir !== null) setSettings((cur) => ({ ...cur, imageDir: dir }));
              }}
            >
              <FolderOpen aria-hidden="true" />
            </button>
          </TooltipTrigger>
          <TooltipContent side="bottom">{tr('set.change')}</TooltipContent>
        </Tooltip>
        {s.imageDir ? (
          <button
            type="button"
            className="set-x"
            aria-label={tr('set.resetAll')}
            onClick={() => setSettings((cur) => ({ ...cur, imageDir: '' }))}
          >
            ×
          </button>
        ) : null}
      </>
    ),
    sample: <div className="set-mono">{folder}</div>,
  });

  return [
    { title: 'set.pasteWidthSection', rows: widthRows },
    {
      title: 'set.saveRuleSection',
      table: { columns: ['set.docFolder', 'common.saveLocation'], rows: ruleRows },
      rows: [
        {
          id: 'ruleAdd',
          label: 'set.addRule',
          icon: <Plus aria-hidden="true" />,
          action: true,
          inline: (
            <RuleForm
              draft={ctx.ruleDraft}
              setDraft={ctx.setRuleDraft}
              onAdd={(rule) => setSettings((cur) => ({ ...cur, imageRules: [...cur.imageRules, { prefix: rule.prefix, dir: rule.dir }] }))}
            />
          ),
        },
      ],
    },
  ];
}
