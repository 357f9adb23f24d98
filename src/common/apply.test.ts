import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  applySettings,
  colorVariables,
  effectiveColor,
  fontSlots,
  loadAnimationEnabled,
  markerIconUrl,
} from './apply';
import { currentLanguage } from './i18n';
import { defaultSettings, parseSettings, type Settings } from './settings';

const root = document.documentElement;
const cssVar = (name: string) => root.style.getPropertyValue(name);

/** Preferences from a stored object, as the pages build them. */
const prefs = (stored: object): Settings => parseSettings(JSON.stringify(stored));

/** The palette accent of both themes, as the style sheets give it. */
let sheet: HTMLStyleElement;
beforeEach(() => {
  sheet = document.createElement('style');
  sheet.textContent = ':root { --doc-accent: #0EA5E9; --app-text: #161616; } [data-theme="dark"] { --app-text: #EEE; }';
  document.head.appendChild(sheet);
});
afterEach(() => {
  sheet.remove();
  root.removeAttribute('style');
  root.removeAttribute('class');
  root.removeAttribute('data-theme');
});

describe('applySettings', () => {
  it('sets language, theme, frames, load animation, metrics and indents', () => {
    applySettings(prefs({ lang: 'fr', theme: 'light', blockFrames: true, loadAnim: false, doc: { lineHeight: 2.5 } }));
    expect(currentLanguage()).toBe('fr');
    expect(root.getAttribute('lang')).toBe('fr');
    expect(root.getAttribute('data-theme')).toBe('light');
    expect(root.classList.contains('dev-bframe')).toBe(true);
    expect(loadAnimationEnabled()).toBe(false);
    expect(
      ['--doc-font-size', '--doc-line-height', '--doc-block-gap', '--doc-pad-l', '--doc-list-indent'].map(cssVar),
    ).toEqual(['16px', '2.5', '10px', '22px', '18px']);
    expect([cssVar('--indent-heading'), cssVar('--indent-content')]).toEqual(['18px', '0px']);

    applySettings(prefs({ lang: 'de', loadAnim: true }));
    expect(root.getAttribute('lang')).toBe('en');
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.classList.contains('dev-bframe')).toBe(false);
    expect(loadAnimationEnabled()).toBe(true);
  });

  it('applying the same preferences twice changes nothing more', () => {
    const s = prefs({ theme: 'light', colors: { light: { warn: '#111111' } }, fonts: { doc: 'Noto' } });
    applySettings(s);
    const once = [root.getAttribute('style'), root.className, root.getAttribute('data-theme')];
    applySettings(s);
    expect([root.getAttribute('style'), root.className, root.getAttribute('data-theme')]).toEqual(once);
  });

  it('sets the current theme colours and removes the others', () => {
    const colors = { dark: { appText: '#aaaaaa', danger: '#bbbbbb' }, light: { appBg: '#cccccc' } };
    applySettings(prefs({ theme: 'dark', colors }));
    expect(colorVariables.map(([, v]) => cssVar(v))).toEqual(['#aaaaaa', '', '', '', '', '', '#bbbbbb']);
    applySettings(prefs({ theme: 'light', colors }));
    expect(colorVariables.map(([, v]) => cssVar(v))).toEqual(['', '#cccccc', '', '', '', '', '']);
  });

  it('writes font families as quoted names before their fallback stack', () => {
    applySettings(prefs({ fonts: { ui: 'Yu Gothic UI', doc: 'Say "Hi"', code: 'Fira Code' } }));
    expect(fontSlots.map(([, v]) => cssVar(v))).toEqual([
      '"Yu Gothic UI", var(--font-sans)',
      '"Say \\"Hi\\"", var(--font-sans)',
      '"Fira Code", var(--font-mono)',
    ]);
    applySettings(prefs({ fonts: { ui: '', doc: 'Noto' } }));
    expect(fontSlots.map(([, v]) => cssVar(v))).toEqual(['', '"Noto", var(--font-sans)', '']);
  });

  it.each([
    ['none', 'solid', ['1px solid var(--doc-line)', '0.25em', '0px', 'none', 'auto']],
    ['bar', 'wavy', ['1px wavy var(--doc-line)', '0.25em', '16px', 'linear-gradient(var(--md-accent), var(--md-accent))', '4px 1em']],
    ['circle', 'none', ['none', '0px', 'calc(0.55em + 12px)', 'radial-gradient(circle closest-side, var(--md-accent) 97%, transparent)', '0.55em 0.55em']],
    ['square', 'dashed', ['1px dashed var(--doc-line)', '0.25em', 'calc(0.55em + 12px)', 'linear-gradient(var(--md-accent), var(--md-accent))', '0.55em 0.55em']],
    ['hash', 'none', ['none', '0px', 'calc(0.9em + 12px)', markerIconUrl('hash', '#0ea5e9'), '0.9em 0.9em']],
  ])('heading marker %s with underline %s', (marker, underline, expected) => {
    applySettings(prefs({ headingStyles: { h3: { marker, underline } } }));
    expect(['underline', 'upad', 'mpad', 'marker-img', 'marker-size'].map((v) => cssVar(`--h3-${v}`))).toEqual(expected);
  });

  it('an unknown marker keeps what the level showed before', () => {
    applySettings(prefs({ headingStyles: { h2: { marker: 'hash' } } }));
    const before = cssVar('--h2-marker-img');
    applySettings(prefs({ headingStyles: { h2: { marker: 'star' } } }));
    expect(cssVar('--h2-marker-img')).toBe(before);
    expect(cssVar('--h2-mpad')).toBe('calc(0.9em + 12px)');
  });

  it('draws icon markers in the palette accent, or in the custom accent of the current theme', () => {
    applySettings(defaultSettings());
    expect(cssVar('--h4-marker-img')).toBe(markerIconUrl('bookmark', '#0ea5e9'));
    applySettings(prefs({ colors: { dark: { docAccent: '#FF0000' } } }));
    expect(cssVar('--h4-marker-img')).toBe(markerIconUrl('bookmark', '#ff0000'));
    expect(cssVar('--h5-marker-img')).toBe(markerIconUrl('chevrons', '#ff0000'));
    expect(cssVar('--doc-accent')).toBe('#ff0000');
  });
});

describe('effectiveColor', () => {
  it.each([
    ['custom colour of the current theme', { theme: 'light', colors: { light: { appText: '#123456' } } }, '#123456'],
    ['palette value, trimmed and lower-cased', { theme: 'light', colors: { dark: { appText: '#123456' } } }, '#161616'],
    ['three digits widened', { theme: 'dark' }, '#eeeeee'],
  ])('%s', (_n, stored, expected) => {
    root.setAttribute('data-theme', (stored as { theme: string }).theme);
    expect(effectiveColor(prefs(stored), 'appText')).toBe(expected);
  });
});

describe('markerIconUrl', () => {
  it('wraps a percent-encoded stroked SVG', () => {
    const url = markerIconUrl('chevrons', '#ff0000');
    const m = /^url\("data:image\/svg\+xml,([^"]*)"\)$/.exec(url);
    expect(m).not.toBeNull();
    const svg = new DOMParser().parseFromString(decodeURIComponent(m![1]), 'image/svg+xml').documentElement;
    expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(
      ['viewBox', 'fill', 'stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin'].map((a) => svg.getAttribute(a)),
    ).toEqual(['0 0 24 24', 'none', '#ff0000', '2', 'round', 'round']);
    expect([...svg.querySelectorAll('path')].map((p) => p.getAttribute('d'))).toEqual(['m6 17 5-5-5-5', 'm13 17 5-5-5-5']);
  });

  it('keeps a hostile colour inside its attribute', () => {
    const svg = decodeURIComponent(markerIconUrl('hash', '"/><script>x</script>'));
    const doc = new DOMParser().parseFromString(svg.slice('url("data:image/svg+xml,'.length, -2), 'image/svg+xml');
    expect(doc.querySelector('script')).toBeNull();
    expect(doc.documentElement.querySelectorAll('line')).toHaveLength(4);
  });
});
