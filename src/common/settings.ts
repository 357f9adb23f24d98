/**
 * The preferences model: the content of `settings.json`, its defaults, and the validator that turns any stored
 * text into a complete, valid preferences object. Invalid values never raise errors: they fall back to their
 * defaults. Keys the model does not define are carried along after the model's keys.
 */
import { normalizeLanguage, type LanguageCode } from './i18n';
import { normalizePath } from './paths';

export type Language = LanguageCode;
export type Theme = 'light' | 'dark';

/** The seven colour keys a theme can override. */
export const colorKeys = ['appText', 'appBg', 'docText', 'docAccent', 'success', 'warn', 'danger'] as const;
export type ColorKey = (typeof colorKeys)[number];
export type ThemeColors = Partial<Record<ColorKey, string>>;

export type FontSlot = 'ui' | 'doc' | 'code';

export type DocMetric = 'fontSize' | 'lineHeight' | 'blockGap' | 'padLeft' | 'listIndent';

/** One document metric: default, range, the settings window's step, and its style variable with unit. */
export type DocMetricSpec = readonly [
  defaultValue: number,
  min: number,
  max: number,
  step: number,
  variable: string,
  unit: 'px' | '',
];

/** Document metrics, in the order the settings window lists them. */
export const docMetrics: Readonly<Record<DocMetric, DocMetricSpec>> = {
  fontSize: [16, 10, 30, 1, '--doc-font-size', 'px'],
  lineHeight: [1.4, 1, 2.5, 0.1, '--doc-line-height', ''],
  blockGap: [10, 0, 40, 1, '--doc-block-gap', 'px'],
  padLeft: [22, 0, 120, 1, '--doc-pad-l', 'px'],
  listIndent: [18, 0, 80, 1, '--doc-list-indent', 'px'],
};

export const headingLevels = ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'] as const;
export type HeadingLevel = (typeof headingLevels)[number];

/** A heading level's look. */
export interface HeadingStyle {
  /** `none`, `bar`, `circle`, `square`, `hash`, `chevrons` or `bookmark` are drawn; the model takes any text. */
  marker: string;
  /** `none`, `solid`, `dashed` or `dotted` are drawn; the model takes any text. */
  underline: string;
}

export interface ImageRule {
  prefix: string;
  dir: string;
  [extra: string]: unknown;
}

export interface SkillSettings {
  claude: boolean;
  agents: boolean;
  dirs: string[];
  auto: boolean;
}

export interface TtsSettings {
  rate: number;
  pitch: number;
  volume: number;
  /** Empty: the interface language; "*": all languages. */
  lang: string;
  voice: string;
  autoScroll: boolean;
}

export interface PrivacySettings {
  usage: boolean;
  autoError: boolean;
}

/** The preferences object. Members beyond the model's keys are other keys carried along unchanged. */
export interface Settings {
  lang: Language;
  theme: Theme;
  colors: { light: ThemeColors; dark: ThemeColors };
  fonts: Record<FontSlot, string>;
  doc: Record<DocMetric, number>;
  headingStyles: Record<HeadingLevel, HeadingStyle>;
  indentHeading: number;
  indentContent: number;
  blockFrames: boolean;
  loadAnim: boolean;
  inputAssist: boolean;
  imageDir: string;
  imageRules: ImageRule[];
  imageMaxWidth: number;
  tocDepth: number;
  railFolded: boolean;
  skill: SkillSettings;
  skillBarSeen: string;
  tts: TtsSettings;
  privacy: PrivacySettings;
  [other: string]: unknown;
}

const DEFAULT_HEADINGS: Readonly<Record<HeadingLevel, readonly [string, string]>> = {
  h1: ['none', 'solid'],
  h2: ['bar', 'none'],
  h3: ['bar', 'none'],
  h4: ['bookmark', 'none'],
  h5: ['chevrons', 'none'],
  h6: ['chevrons', 'none'],
};

const defaultHeadingStyles = (): Record<HeadingLevel, HeadingStyle> =>
  Object.fromEntries(
    headingLevels.map((h) => [h, { marker: DEFAULT_HEADINGS[h][0], underline: DEFAULT_HEADINGS[h][1] }]),
  ) as Record<HeadingLevel, HeadingStyle>;

const defaultDoc = (): Record<DocMetric, number> =>
  Object.fromEntries(Object.entries(docMetrics).map(([k, spec]) => [k, spec[0]])) as Record<DocMetric, number>;

/** A new preferences object holding every default, in the model's key order. */
export function defaultSettings(): Settings {
  return {
    lang: 'en',
    theme: 'dark',
    colors: { light: {}, dark: {} },
    fonts: { ui: '', doc: '', code: '' },
    doc: defaultDoc(),
    headingStyles: defaultHeadingStyles(),
    indentHeading: 18,
    indentContent: 0,
    blockFrames: false,
    loadAnim: false,
    inputAssist: true,
    imageDir: '',
    imageRules: [],
    imageMaxWidth: 960,
    tocDepth: 2,
    railFolded: false,
    skill: { claude: false, agents: false, dirs: [], auto: true },
    skillBarSeen: '',
    tts: { rate: 1, pitch: 1, volume: 0.8, lang: '', voice: '', autoScroll: true },
    privacy: { usage: false, autoError: false },
  };
}

/** The model's top-level keys, in order. */
export const settingsKeys: readonly string[] = Object.keys(defaultSettings());

/** Keys of older versions: migrated (the theme colours) or dropped, never part of a preferences object. */
const LEGACY_KEYS = new Set(['themeMain', 'themeShell', 'themeAccent', 'guide']);

type Json = Record<string, unknown>;

/** Whether a parsed JSON value is an object (not null, not an array). */
export const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';
/** A JSON number: finite (a stored 1e999 parses to Infinity, which JSON cannot write back). */
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const inRange = (v: unknown, min: number, max: number): v is number => isNumber(v) && v >= min && v <= max;
const member = (v: unknown, key: string): unknown => (isObject(v) && Object.hasOwn(v, key) ? v[key] : undefined);

/** True for "#" followed by six hexadecimal digits, in either case. */
export const isHexColor = (value: unknown): value is string => isText(value) && /^#[0-9a-fA-F]{6}$/.test(value);

function themeColors(stored: unknown): ThemeColors {
  const out: ThemeColors = {};
  for (const key of colorKeys) {
    const v = member(stored, key);
    if (isHexColor(v)) out[key] = v.toLowerCase();
  }
  return out;
}

/**
 * Older versions kept three light-theme colours at the top level; each is copied only when it differs from its old
 * default.
 */
const LEGACY_COLORS: readonly (readonly [string, string, readonly ColorKey[]])[] = [
  ['themeMain', '#0a0a0a', ['appText', 'docText']],
  ['themeShell', '#f2f2f2', ['appBg']],
  ['themeAccent', '#0ea5e9', ['docAccent']],
];

function parseColors(stored: Json): Settings['colors'] {
  const colors = {
    light: themeColors(member(stored.colors, 'light')),
    dark: themeColors(member(stored.colors, 'dark')),
  };
  if (!stored.colors) {
    for (const [legacy, oldDefault, targets] of LEGACY_COLORS) {
      const v = stored[legacy];
      if (isHexColor(v) && v.toLowerCase() !== oldDefault) {
        for (const key of targets) colors.light[key] = v.toLowerCase();
      }
    }
  }
  return colors;
}

function parseHeadingStyles(stored: unknown): Record<HeadingLevel, HeadingStyle> {
  const styles = defaultHeadingStyles();
  for (const h of headingLevels) {
    const level = member(stored, h);
    if (!level) continue;
    const marker = member(level, 'marker');
    const underline = member(level, 'underline');
    if (isText(marker)) styles[h].marker = marker;
    if (isText(underline)) styles[h].underline = underline;
  }
  return styles;
}

function parseDoc(stored: unknown): Record<DocMetric, number> {
  const doc = defaultDoc();
  for (const [key, [, min, max]] of Object.entries(docMetrics) as [DocMetric, DocMetricSpec][]) {
    const v = member(stored, key);
    if (inRange(v, min, max)) doc[key] = v;
  }
  return doc;
}

function parseTts(stored: unknown): TtsSettings {
  const tts = defaultSettings().tts;
  if (!isObject(stored)) return tts;
  if (inRange(stored.rate, 0.5, 2)) tts.rate = stored.rate;
  if (inRange(stored.pitch, 0.5, 2)) tts.pitch = stored.pitch;
  if (inRange(stored.volume, 0, 1)) tts.volume = stored.volume;
  if (isText(stored.lang)) tts.lang = stored.lang;
  if (isText(stored.voice)) tts.voice = stored.voice;
  tts.autoScroll = stored.autoScroll !== false;
  return tts;
}

/** Image rules keep only objects whose `prefix` and `dir` are texts; other members of a rule stay. */
function parseImageRules(stored: unknown): ImageRule[] {
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((r): r is ImageRule => isObject(r) && isText(r.prefix) && isText(r.dir))
    .map((r) => copyObject(r) as ImageRule);
}

/** A shallow copy that keeps every own member, "__proto__" included, as plain data. */
function copyObject(source: Json): Json {
  const out: Json = {};
  for (const key of Object.keys(source)) setMember(out, key, source[key]);
  return out;
}

/**
 * Sets an own, enumerable member. Plain assignment would turn a stored "__proto__" key into a prototype change
 * and lose the member.
 */
export function setMember(target: Json, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

/** A folder's comparable form: `normalizePath` without the trailing "/". */
export const normalizeFolder = (dir: string): string => normalizePath(dir).replace(/\/+$/, '');

/** Whether two folder texts name the same folder: equal after `normalizeFolder` (letter case counts). */
export const sameFolder = (a: string, b: string): boolean => normalizeFolder(a) === normalizeFolder(b);

/**
 * Builds the agent-skill preferences, reading the legacy form (`scope`, `user`, `custom`) of older versions.
 * @param value the stored `skill` member (any value)
 */
export function parseSkillSettings(value: unknown): SkillSettings {
  const legacy = isObject(value) && ['scope', 'user', 'custom'].some((k) => Object.hasOwn(value, k));
  const scope = member(value, 'scope');
  const userTargets = !legacy || member(value, 'user') === true || scope === 'user';
  const customTargets = !legacy || member(value, 'custom') === true || scope === 'custom';
  const dirs: string[] = [];
  const storedDirs = member(value, 'dirs');
  if (customTargets && Array.isArray(storedDirs)) {
    const seen = new Set<string>();
    for (const dir of storedDirs) {
      if (!isText(dir) || dir.trim() === '') continue;
      const key = normalizeFolder(dir);
      if (seen.has(key)) continue;
      seen.add(key);
      dirs.push(dir);
    }
  }
  const claude = member(value, 'claude');
  return {
    claude: userTargets && (legacy ? claude !== false : claude === true),
    agents: userTargets && member(value, 'agents') === true,
    dirs,
    auto: member(value, 'auto') !== false,
  };
}

/**
 * The validator: turns any parsed value into a complete, valid preferences object. A value that is not an object
 * (arrays included) gives the defaults. Validating a validated object gives an equal object.
 */
export function normalizeSettings(stored: unknown): Settings {
  if (!isObject(stored)) return defaultSettings();
  try {
    const d = defaultSettings();
    const has = (key: string) => Object.hasOwn(stored, key);
    // Absent members take their defaults; present ones are checked against them.
    const pick = <K extends keyof Settings>(key: K): unknown => (has(key as string) ? stored[key as string] : d[key]);

    const indentHeading = pick('indentHeading');
    const indentContent = pick('indentContent');
    const imageMaxWidth = pick('imageMaxWidth');
    const tocDepth = pick('tocDepth');
    const railFolded = pick('railFolded');
    const imageDir = pick('imageDir');
    const skillBarSeen = pick('skillBarSeen');
    const theme = pick('theme');
    const privacy = pick('privacy');
    const fonts = pick('fonts');

    const out: Settings = {
      lang: normalizeLanguage(isText(pick('lang')) ? (pick('lang') as string) : ''),
      theme: theme === 'light' || theme === 'dark' ? theme : d.theme,
      colors: parseColors(stored),
      fonts: {
        ui: isText(member(fonts, 'ui')) ? (member(fonts, 'ui') as string) : '',
        doc: isText(member(fonts, 'doc')) ? (member(fonts, 'doc') as string) : '',
        code: isText(member(fonts, 'code')) ? (member(fonts, 'code') as string) : '',
      },
      doc: parseDoc(pick('doc')),
      headingStyles: parseHeadingStyles(pick('headingStyles')),
      indentHeading: isNumber(indentHeading) && indentHeading >= 0 ? indentHeading : d.indentHeading,
      indentContent: isNumber(indentContent) && indentContent >= 0 ? indentContent : d.indentContent,
      // These three are read by truthiness; storing the truth value keeps the reading and the type.
      blockFrames: Boolean(pick('blockFrames')),
      loadAnim: Boolean(pick('loadAnim')),
      inputAssist: Boolean(pick('inputAssist')),
      imageDir: isText(imageDir) ? imageDir : '',
      imageRules: parseImageRules(pick('imageRules')),
      imageMaxWidth:
        Number.isInteger(imageMaxWidth) && (imageMaxWidth as number) >= 0 ? (imageMaxWidth as number) : 960,
      tocDepth: Number.isInteger(tocDepth) && inRange(tocDepth, 1, 6) ? tocDepth : d.tocDepth,
      railFolded: typeof railFolded === 'boolean' ? railFolded : d.railFolded,
      skill: parseSkillSettings(pick('skill')),
      skillBarSeen: isText(skillBarSeen) ? skillBarSeen : '',
      tts: parseTts(pick('tts')),
      privacy: { usage: member(privacy, 'usage') === true, autoError: member(privacy, 'autoError') === true },
    };
    for (const key of Object.keys(stored)) {
      if (!Object.hasOwn(out, key) && !LEGACY_KEYS.has(key)) setMember(out, key, stored[key]);
    }
    return out;
  } catch {
    return defaultSettings();
  }
}

/**
 * Reads the text of `settings.json` into a complete, valid preferences object. Never fails: an empty, malformed
 * or non-object text gives the defaults.
 */
export function parseSettings(text: string): Settings {
  if (!text) return defaultSettings();
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return defaultSettings();
  }
  return normalizeSettings(stored);
}
