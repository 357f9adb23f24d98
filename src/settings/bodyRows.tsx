/** The Body page: document metrics, indents, and each heading level's marker and underline. */
import type { I18nKey } from '../common/i18n';
import { docMetrics, headingLevels, type DocMetric, type HeadingLevel, type HeadingStyle } from '../common/settings';
import { SliderField } from './controls/SliderField';
import type { ChoiceOption } from './controls/SegmentedChoice';
import { DocSample } from './DocSample';
import { choiceRow } from './rowHelpers';
import { differs, type RowContext } from './rowContext';
import type { SettingGroup, SettingRow } from './rowModel';

const STROKE = { fill: 'none', stroke: 'currentColor', strokeWidth: 2, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

const strokeIcon = (d: string) => (
  <svg className="set-gstk" viewBox="0 0 24 24" aria-hidden="true">
    <path d={d} {...STROKE} />
  </svg>
);

export const MARKER_CHOICES: readonly ChoiceOption<string>[] = [
  ['none', 'common.none', null],
  ['bar', 'set.markerBar', <span className="set-gbar" />],
  ['circle', 'set.markerCircle', <span className="set-gdot" />],
  ['square', 'set.markerSquare', <span className="set-gsq" />],
  ['hash', 'set.markerHash', strokeIcon('M9 4v16M15 4v16M4 9h16M4 15h16')],
  ['chevrons', 'set.markerChevrons', strokeIcon('M6 6l6 6-6 6M13 6l6 6-6 6')],
  [
    'bookmark',
    'set.markerBookmark',
    <svg className="set-gfill" viewBox="0 0 24 24" aria-hidden="true">
      <path
        d="M17 3a2 2 0 0 1 2 2v15a1 1 0 0 1-1.496.868l-4.512-2.578a2 2 0 0 0-1.984 0l-4.512 2.578A1 1 0 0 1 5 20V5a2 2 0 0 1 2-2z"
        fill="currentColor"
      />
    </svg>,
  ],
];

const line = (style: string) => <span className="set-gln" style={{ borderTopStyle: style as 'solid' }} />;

export const UNDERLINE_CHOICES: readonly ChoiceOption<string>[] = [
  ['none', 'common.none', null],
  ['solid', 'set.lineSolid', line('solid')],
  ['dashed', 'set.lineDashed', line('dashed')],
  ['dotted', 'set.lineDotted', line('dotted')],
];

function metricRow(ctx: RowContext, key: DocMetric, label: I18nKey, desc?: I18nKey, hp = false): SettingRow {
  const [, min, max, step] = docMetrics[key];
  const value = ctx.settings.doc[key];
  return {
    id: `doc-${key}`,
    label,
    desc,
    dirty: differs(value, ctx.saved.doc[key]),
    hp: hp || undefined,
    sample: hp ? undefined : <DocSample />,
    control: (
      <SliderField
        value={value}
        min={min}
        max={max}
        step={step}
        unit={key === 'lineHeight' ? 'set.timesUnit' : 'set.pxUnit'}
        rangeProps={{ 'data-doc': key }}
        onChange={(v) => ctx.setSettings((cur) => ({ ...cur, doc: { ...cur.doc, [key]: v } }))}
      />
    ),
  };
}

function indentRow(ctx: RowContext, key: 'indentHeading' | 'indentContent', label: I18nKey, desc: I18nKey): SettingRow {
  return {
    id: key,
    label,
    desc,
    hp: true,
    dirty: differs(ctx.settings[key], ctx.saved[key]),
    control: (
      <SliderField
        value={ctx.settings[key]}
        min={0}
        max={200}
        unit="set.pxUnit"
        rangeProps={{ 'data-indent': key === 'indentHeading' ? 'heading' : 'content' }}
        onChange={(v) => ctx.setSettings((cur) => ({ ...cur, [key]: v }))}
      />
    ),
  };
}

function headingRows(ctx: RowContext, h: HeadingLevel, n: number): SettingRow[] {
  const cur = ctx.settings.headingStyles[h];
  const saved = ctx.saved.headingStyles[h];
  const set = (part: keyof HeadingStyle) => (v: string) =>
    ctx.setSettings((s) => ({ ...s, headingStyles: { ...s.headingStyles, [h]: { ...s.headingStyles[h], [part]: v } } }));
  return [
    choiceRow(`marker-${h}`, 'set.marker', 'marker', MARKER_CHOICES, cur.marker, saved.marker, set('marker'), {
      desc: ['set.headingMarkerDesc', { n }],
      lv: h,
    }),
    choiceRow(`underline-${h}`, 'set.underline', 'underline', UNDERLINE_CHOICES, cur.underline, saved.underline, set('underline'), {
      desc: ['set.headingUnderlineDesc', { n }],
      lv: h,
    }),
  ];
}

export function bodyRows(ctx: RowContext): SettingGroup[] {
  return [
    {
      groups: [
        {
          name: 'set.text',
          rows: [metricRow(ctx, 'fontSize', 'set.fontSize'), metricRow(ctx, 'lineHeight', 'set.lineHeight', 'set.lineHeightDesc')],
        },
        {
          name: 'set.spacing',
          rows: [metricRow(ctx, 'blockGap', 'set.blockGap', 'set.blockGapDesc'), metricRow(ctx, 'padLeft', 'set.left', 'set.padLeftDesc')],
        },
        {
          name: 'set.indent',
          rows: [
            indentRow(ctx, 'indentHeading', 'set.headings', 'set.indentHeadingDesc'),
            indentRow(ctx, 'indentContent', 'set.body', 'set.indentContentDesc'),
            metricRow(ctx, 'listIndent', 'common.list', 'set.listIndentDesc', true),
          ],
        },
      ],
    },
    {
      title: 'set.headings',
      groups: headingLevels.map((h, i) => ({ name: ['set.headingN', { n: i + 1 }] as const, rows: headingRows(ctx, h, i + 1) })),
    },
  ];
}
