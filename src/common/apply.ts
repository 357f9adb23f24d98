/**
 * Applies a preferences object to the page it runs in: interface language, theme, custom colours, fonts,
 * document metrics, indents and heading markers, all as attributes and inline style variables of the root
 * element, which the style sheets read. A removed variable lets the style sheet's palette value apply again.
 */
import { setLanguage } from './i18n';
import { docMetrics, headingLevels, type ColorKey, type DocMetric, type FontSlot, type Settings } from './settings';

/** Colour keys and their style variables, in application order. */
export const colorVariables: readonly (readonly [ColorKey, string])[] = [
  ['appText', '--app-text'],
  ['appBg', '--app-bg'],
  ['docText', '--doc-text'],
  ['docAccent', '--doc-accent'],
  ['success', '--status-success'],
  ['warn', '--status-warn'],
  ['danger', '--status-danger'],
];

/** Font slots: style variable and the variable of the stack that follows the chosen family. */
export const fontSlots: readonly (readonly [FontSlot, string, string])[] = [
  ['ui', '--font-ui', '--font-sans'],
  ['doc', '--font-doc', '--font-sans'],
  ['code', '--font-code', '--font-mono'],
];

export type IconMarker = 'hash' | 'chevrons' | 'bookmark';

/** Line drawings of the icon markers on a 24 × 24 grid (SVG content, stroked, not filled). */
export const headingMarkerIcons: Readonly<Record<IconMarker, string>> = {
  hash:
    '<line x1="4" y1="9" x2="20" y2="9"/><line x1="4" y1="15" x2="20" y2="15"/>' +
    '<line x1="10" y1="3" x2="8" y2="21"/><line x1="16" y1="3" x2="14" y2="21"/>',
  chevrons: '<path d="m6 17 5-5-5-5"/><path d="m13 17 5-5-5-5"/>',
  bookmark:
    '<path d="M17 3a2 2 0 0 1 2 2v15a1 1 0 0 1-1.496.868l-4.512-2.578a2 2 0 0 0-1.984 0' +
    'l-4.512 2.578A1 1 0 0 1 5 20V5a2 2 0 0 1 2-2z"/>',
};

const xmlAttr = (text: string): string =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;');

/**
 * A CSS image of an icon marker in a colour.
 * @param marker one of `headingMarkerIcons`
 * @param color the stroke colour
 * @returns `url("data:image/svg+xml,…")` with the SVG text percent-encoded
 */
export function markerIconUrl(marker: IconMarker, color: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="${xmlAttr(color)}" ` +
    `stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${headingMarkerIcons[marker]}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

let loadAnimation = true;

/**
 * Turns the load animation of freshly opened documents on or off. The flag lives here so that both pages can
 * apply preferences; a page without the animation ignores it.
 */
export function setLoadAnimation(on: boolean): void {
  loadAnimation = on;
}

/** Whether the load animation is on (initially on, until preferences are applied). */
export const loadAnimationEnabled = (): boolean => loadAnimation;

const customColors = (s: Settings): Partial<Record<ColorKey, string>> => s.colors?.[s.theme] ?? {};

/**
 * The colour in effect for a colour key: the current theme's custom colour, else the root element's computed
 * style variable, trimmed and lower-cased, with "#abc" widened to "#aabbcc".
 */
export function effectiveColor(s: Settings, key: ColorKey): string {
  const custom = customColors(s)[key];
  if (custom) return custom;
  const variable = colorVariables.find(([k]) => k === key)?.[1] ?? '';
  const value = getComputedStyle(document.documentElement).getPropertyValue(variable).trim().toLowerCase();
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/.exec(value);
  return short ? `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}` : value;
}

/** Marker variables per known marker: left space, image and image size; the icon image needs the accent. */
function markerVariables(marker: string, accent: string): readonly [string, string, string] | null {
  const accentFill = 'linear-gradient(var(--md-accent), var(--md-accent))';
  switch (marker) {
    case 'none':
      return ['0px', 'none', 'auto'];
    case 'bar':
      return ['16px', accentFill, '4px 1em'];
    case 'circle':
      return [
        'calc(0.55em + 12px)',
        'radial-gradient(circle closest-side, var(--md-accent) 97%, transparent)',
        '0.55em 0.55em',
      ];
    case 'square':
      return ['calc(0.55em + 12px)', accentFill, '0.55em 0.55em'];
    case 'hash':
    case 'chevrons':
    case 'bookmark':
      return ['calc(0.9em + 12px)', markerIconUrl(marker, accent), '0.9em 0.9em'];
    default:
      return null;
  }
}

/**
 * Applies preferences to the page.
 * @param s a complete preferences object (from `defaultSettings` or `parseSettings`)
 */
export function applySettings(s: Settings): void {
  const root = document.documentElement;
  const style = root.style;
  const setOrRemove = (name: string, value: string | undefined) =>
    value ? style.setProperty(name, value) : style.removeProperty(name);

  setLanguage(s.lang);
  root.classList.toggle('dev-bframe', Boolean(s.blockFrames));
  setLoadAnimation(Boolean(s.loadAnim));
  root.setAttribute('data-theme', s.theme);

  const custom = customColors(s);
  for (const [key, variable] of colorVariables) setOrRemove(variable, custom[key]);

  for (const [slot, variable, fallback] of fontSlots) {
    const family = s.fonts?.[slot];
    setOrRemove(variable, family ? `${JSON.stringify(family)}, var(${fallback})` : undefined);
  }

  const accent = effectiveColor(s, 'docAccent');

  for (const [key, [fallback, , , , variable, unit]] of Object.entries(docMetrics) as [
    DocMetric,
    (typeof docMetrics)[DocMetric],
  ][]) {
    style.setProperty(variable, String(s.doc?.[key] ?? fallback) + unit);
  }
  style.setProperty('--indent-heading', `${s.indentHeading}px`);
  style.setProperty('--indent-content', `${s.indentContent}px`);

  headingLevels.forEach((h, i) => {
    const n = i + 1;
    const { marker, underline } = s.headingStyles[h];
    const none = underline === 'none';
    style.setProperty(`--h${n}-underline`, none ? 'none' : `1px ${underline} var(--doc-line)`);
    style.setProperty(`--h${n}-upad`, none ? '0px' : '0.25em');
    const vars = markerVariables(marker, accent);
    if (!vars) return; // an unknown marker keeps what the level showed before
    style.setProperty(`--h${n}-mpad`, vars[0]);
    style.setProperty(`--h${n}-marker-img`, vars[1]);
    style.setProperty(`--h${n}-marker-size`, vars[2]);
  });
}
