/**
 * Diagram themes from the document's style variables, so diagrams follow the light and dark themes, the user's
 * colours and the document font; and a version counter that moves whenever those may have changed.
 */
import { useSyncExternalStore } from 'react';
import { currentLanguage } from '../../common/i18n';

/** Per-type style additions: always `css`; `colorCss` unless the diagram sets colours of its own. */
export interface TypeCss {
  css: string;
  colorCss: string;
  /** Init-directive keys that count as the diagram's own colours. */
  colorKeys: readonly string[];
  /** Theme variables merged over the theme when the diagram sets its own colours. */
  specVars?: Record<string, string>;
  /** Configuration sections removed when the diagram sets its own colours. */
  specDrop?: readonly string[];
}

export interface ChartTheme {
  /** Identifies the theme: equal keys draw alike. */
  key: string;
  typeCSS: Record<string, TypeCss>;
  /** The diagram frame's colours. */
  frame: { bg: string; line: string };
  /** Canvas font for measuring legend texts. */
  font: string;
  /** The Mermaid configuration. */
  config: Record<string, unknown>;
}

type Rgb = [number, number, number];

/** Reads "#rgb", "#rrggbb" (more digits ignored), "rgb(r, g, b)" or "rgba(r, g, b, a)"; null otherwise. */
export function readColor(text: string): Rgb | null {
  const t = text.trim();
  let m = /^#([0-9a-f]{6})/i.exec(t);
  if (m) return [0, 2, 4].map((i) => parseInt(m![1].slice(i, i + 2), 16)) as Rgb;
  m = /^#([0-9a-f]{3})(?![0-9a-f])/i.exec(t);
  if (m) return [0, 1, 2].map((i) => parseInt(m![1][i] + m![1][i], 16)) as Rgb;
  m = /^rgba?\(\s*(-?\d+)\s*[,\s]\s*(-?\d+)\s*[,\s]\s*(-?\d+)/i.exec(t);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3])];
  return null;
}

/** a × t + b × (1 − t) per channel, as "#rrggbb"; a itself when either colour is unreadable. */
export function mix(a: string, b: string, t: number): string {
  const x = readColor(a);
  const y = readColor(b);
  if (!x || !y) return a;
  const hex = (v: number) => Math.round(Math.min(255, Math.max(0, v))).toString(16).padStart(2, '0');
  return '#' + x.map((v, i) => hex(v * t + y[i] * (1 - t))).join('');
}

const channelSum = (c: string) => (readColor(c) ?? [0, 0, 0]).reduce((s, v) => s + v, 0);

/** The theme inputs read from the root element's style. */
export interface ThemeInputs {
  bg: string;
  text: string;
  text2: string;
  line: string;
  codeBg: string;
  danger: string;
  font: string;
  lang: string;
}

function readInputs(): ThemeInputs {
  const style = getComputedStyle(document.documentElement);
  const v = (name: string) => style.getPropertyValue(name).trim();
  return {
    bg: v('--doc-bg'),
    text: v('--doc-text'),
    text2: v('--doc-text-2'),
    line: v('--doc-line'),
    codeBg: v('--doc-code-bg'),
    danger: v('--status-danger'),
    font: v('--font-doc') || 'sans-serif',
    lang: currentLanguage(),
  };
}

/** The diagram theme of the page as it is styled now. */
export function chartConfig(): ChartTheme {
  return themeFrom(readInputs());
}

/** The diagram theme of given inputs. */
export function themeFrom(inp: ThemeInputs): ChartTheme {
  const { bg, text, text2, line, codeBg, danger, font } = inp;
  const key = [bg, text, text2, line, codeBg, danger, font, inp.lang].join('|');
  const dark = channelSum(bg) < channelSum(text);
  const surface = dark ? mix(codeBg, bg, 0.45) : mix(codeBg, text, 0.96);
  const frameLine = mix(line, text, 0.9);
  const secondary = mix(surface, text, 0.94);
  const actorLine = mix(text2, line, 0.5);
  const palette = [text2, ...[0.75, 0.55, 0.4, 0.28, 0.18].map((t) => mix(text2, bg, t))];

  const vars: Record<string, string> = {};
  const put = (value: string, names: string[]) => names.forEach((n) => (vars[n] = value));
  put(font, ['fontFamily']);
  put('13px', ['fontSize', 'pieSectionTextSize', 'pieLegendTextSize']);
  put('16px', ['pieTitleTextSize']);
  put('1px', ['pieStrokeWidth']);
  put(bg, ['primaryColor', 'mainBkg', 'actorBkg', 'labelBoxBkgColor', 'taskBkgColor', 'sequenceNumberColor']);
  put(surface, ['background', 'tertiaryColor', 'edgeLabelBackground', 'pieStrokeColor', 'pieOuterStrokeColor']);
  put(secondary, ['secondaryColor', 'clusterBkg', 'clusterBorder', 'noteBkgColor', 'activationBkgColor']);
  put(text, [
    'primaryTextColor', 'secondaryTextColor', 'tertiaryTextColor', 'textColor', 'nodeTextColor', 'titleColor',
    'actorTextColor', 'signalTextColor', 'labelTextColor', 'loopTextColor', 'noteTextColor', 'pieTitleTextColor',
    'pieSectionTextColor', 'pieLegendTextColor', 'taskTextColor', 'taskTextLightColor', 'taskTextDarkColor',
    'taskTextOutsideColor',
  ]);
  put(text2, [
    'primaryBorderColor', 'secondaryBorderColor', 'lineColor', 'nodeBorder', 'actorBorder', 'signalColor',
    'labelBoxBorderColor', 'activationBorderColor', 'taskBorderColor', 'activeTaskBorderColor',
  ]);
  put(line, ['tertiaryBorderColor', 'noteBorderColor']);
  put(actorLine, ['actorLineColor']);
  palette.forEach((c, i) => (vars[`pie${i + 1}`] = c));
  put(palette[2], ['activeTaskBkgColor', 'doneTaskBorderColor']);
  put(palette[4], ['doneTaskBkgColor']);
  put(mix(danger, surface, 0.3), ['critBkgColor']);
  put(danger, ['critBorderColor', 'todayLineColor']);
  const themeVariables: Record<string, unknown> = {
    ...vars,
    xyChart: {
      backgroundColor: surface,
      titleColor: text,
      xAxisLabelColor: text,
      xAxisTitleColor: text,
      yAxisLabelColor: text,
      yAxisTitleColor: text,
      xAxisTickColor: text2,
      xAxisLineColor: text2,
      yAxisTickColor: text2,
      yAxisLineColor: text2,
      plotColorPalette: palette.join(','),
    },
  };

  const themeCSS = [
    '.flowchart-link, .edgePath .path { stroke-width: 1.25px; }',
    '.node-labels, .grid .tick text, .edgeLabel .label { font-size: 13px; }',
    '.titleText, text[font-size="4ex"] { font-size: 16px; }',
  ].join(' ');

  const config: Record<string, unknown> = {
    startOnLoad: false,
    securityLevel: 'strict',
    suppressErrorRendering: true,
    theme: 'base',
    themeVariables,
    layout: 'elk',
    fontSize: 13,
    sequence: { actorFontSize: 13, messageFontSize: 13, noteFontSize: 13 },
    gantt: { fontSize: 13, sectionFontSize: 13 },
    er: { fontSize: 13 },
    journey: { taskFontSize: 13 },
    requirement: { fontSize: 13 },
    architecture: { fontSize: 13 },
    xyChart: { titleFontSize: 16, xAxis: { labelFontSize: 13, titleFontSize: 13 }, yAxis: { labelFontSize: 13, titleFontSize: 13 } },
    sankey: { linkColor: text2 },
    quadrantChart: {
      titleFontSize: 16,
      xAxisLabelFontSize: 13,
      yAxisLabelFontSize: 13,
      quadrantLabelFontSize: 13,
      pointLabelFontSize: 13,
    },
    elk: { nodePlacementStrategy: 'BRANDES_KOEPF', cycleBreakingStrategy: 'MODEL_ORDER', mergeEdges: true },
    flowchart: { curve: 'linear', padding: 12, nodeSpacing: 24, rankSpacing: 32 },
    themeCSS,
  };

  const scaleVars: Record<string, string> = { git0: palette[2], gitBranchLabel0: text };
  for (let i = 0; i < 12; i++) {
    scaleVars[`cScale${i}`] = palette[2];
    scaleVars[`cScaleLabel${i}`] = text;
  }
  const typeCSS: Record<string, TypeCss> = {
    mindmap: {
      css: 'path.edge { stroke-width: 2px; }',
      colorCss: [
        `.mindmap-node rect, .mindmap-node circle, .mindmap-node path, .mindmap-node polygon, .mindmap-node .label-container { fill: ${bg}; stroke: ${text2}; stroke-width: 1px; }`,
        `.section-root .label-container, .section-root rect, .section-root circle, .section-root path { fill: ${secondary}; }`,
        `.mindmap-node text, .mindmap-node span, .mindmap-node .nodeLabel { fill: ${text}; color: ${text}; }`,
        `.node-line-0, .mindmap-node line { stroke: ${text2}; stroke-width: 1px; }`,
        `path.edge { stroke: ${text2}; }`,
      ].join(' '),
      colorKeys: ['cScale', 'git0', 'gitBranchLabel0'],
      specVars: scaleVars,
    },
    sankey: {
      css: '.link { mix-blend-mode: normal !important; stroke-opacity: 0.5; }',
      colorCss: `.node rect { fill: ${text2}; } .link { stroke-opacity: 0.3; }`,
      colorKeys: ['linkColor', 'nodeColors'],
      specDrop: ['sankey'],
    },
    gantt: {
      css: `rect.task { stroke-width: 1px; } .gantt-legend text { fill: ${text}; font-size: 13px; }`,
      colorCss: '',
      colorKeys: [],
    },
  };

  return { key, typeCSS, frame: { bg: surface, line: frameLine }, font: `13px ${font}`, config };
}

const initPattern = /%%\{\s*init(?:ialize)?\b[\s\S]*?\}%%/g;

/** Whether the diagram's init directives name one of the keys (its own colours). */
export function setsOwnColors(code: string, keys: readonly string[]): boolean {
  if (!keys.length) return false;
  const text = (code.match(initPattern) ?? []).join(' ');
  return keys.some((k) => text.includes(k));
}

// Theme version: bumps on every change of the root's `data-theme` or `style`.
let themeVersion = 0;
const themeListeners = new Set<() => void>();
let observer: MutationObserver | null = null;

function subscribeTheme(listener: () => void): () => void {
  if (!observer && typeof MutationObserver !== 'undefined' && typeof document !== 'undefined') {
    observer = new MutationObserver(() => {
      themeVersion++;
      for (const l of [...themeListeners]) l();
    });
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme', 'style'] });
  }
  themeListeners.add(listener);
  return () => void themeListeners.delete(listener);
}

/** A counter that goes up whenever the page's theme or preferences may have changed. */
export function useThemeVersion(): number {
  return useSyncExternalStore(subscribeTheme, () => themeVersion, () => themeVersion);
}
