import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../common/bridge';
import { headingLevels } from '../common/settings';
import { THIRD_PARTY_NOTICES } from '../legal/legalTexts';
import { versionLine } from './aboutRows';
import { isLegalHeading } from './LegalView';
import { renderSettings, settle, type RenderedSettings } from './testing/renderSettings';

let page: RenderedSettings | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  setBridge(null);
});
const open = async (text?: string, opts?: { fragment?: string; userAgent?: string }) =>
  (page = await renderSettings(text, opts));

const draft = () => page!.store.effective()!;
const dot = (el: Element | null) => el?.querySelector('.set-dot') != null;
const typeInto = async (input: HTMLInputElement, text: string, commit: 'Enter' | 'blur') => {
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await act(async () => {
    if (commit === 'Enter') input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    else input.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
  });
  await settle();
};

describe('settings frame', () => {
  it('renders nothing until settings.json was read', async () => {
    let release!: () => void;
    const p = (page = await renderSettings('{"lang":"fr"}', { readGate: new Promise((r) => (release = r)) }));
    expect(p.el.innerHTML).toBe('');
    release();
    await settle();
    expect(p.el.querySelector('.set-ttl')!.textContent).toBe('Paramètres');
  });

  it.each([
    ['skill', 'skill'],
    ['info', 'info'],
    ['', 'general'],
    ['fonts-and-more', 'general'],
  ])('fragment "#%s" opens %s', async (fragment, cat) => {
    const p = await open('{}', { fragment });
    expect(p.el.querySelector('.set-pbtn[data-on]')?.getAttribute('data-set-cat')).toBe(cat);
    expect(p.el.querySelector('.set-list')?.getAttribute('data-cat')).toBe(cat);
  });

  it.each([
    ['en', true],
    ['fr', true],
    ['es', true],
    ['ja', false],
    ['th', false],
  ])('writes titles in capitals for %s: %s', async (lang, upper) => {
    const p = await open(JSON.stringify({ lang }));
    expect(p.el.querySelector('.set-dlg')!.hasAttribute('data-upper')).toBe(upper);
  });

  it('enables Save only while dirty and marks the changed category, never About', async () => {
    const p = await open('{"theme":"dark"}');
    const save = p.el.querySelector<HTMLButtonElement>('[data-set-save]')!;
    expect(save.disabled).toBe(true);
    await p.click(p.el.querySelector('[data-set-row="theme"] [data-v="light"]'));
    expect(save.disabled).toBe(false);
    const cats = [...p.el.querySelectorAll('.set-pbtn')].filter(dot).map((b) => b.getAttribute('data-set-cat'));
    expect(cats).toEqual(['general']);
    await p.click(p.el.querySelector('[data-set-row="theme"] [data-v="dark"]'));
    expect([save.disabled, dot(p.row('theme'))]).toEqual([true, false]);
  });

  it.each([
    ['the title', '.set-ttl', 1],
    ['a title-bar button', '[data-set-close]', 0],
  ])('a press and move on %s drags the window %s time(s)', async (_name, selector, drags) => {
    const p = await open('{}');
    const target = p.el.querySelector(selector)!;
    await act(async () => {
      target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, buttons: 1 }));
      target.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, buttons: 1 }));
    });
    expect(p.host.bridge.currentWindow.ops.filter((o) => o.op === 'startDragging')).toHaveLength(drags);
  });

  it('hides the detail pane by narrowing the window by its width, and showing it restores the size', async () => {
    const p = await open('{}');
    const start = { ...p.host.bridge.currentWindow.state.innerRect };
    const toggle = p.el.querySelector('[data-detail-toggle]')!;
    await p.click(toggle);
    expect([p.el.querySelector('.set-side'), toggle.hasAttribute('data-on')]).toEqual([null, false]);
    await p.click(toggle);
    expect(p.el.querySelector('.set-side')).not.toBeNull();
    const sizes = p.host.bridge.currentWindow.ops.filter((o) => o.op === 'setSize').map((o) => o.args);
    expect(sizes).toEqual([
      [start.width - 270, start.height],
      [start.width, start.height],
    ]);
  });
});

describe('settings rows', () => {
  const general = ['lang', 'theme', 'appText', 'appBg', 'docText', 'docAccent', 'success', 'warn', 'danger', 'privacyUsage', 'privacyAutoError', 'privacyPolicy'];
  it.each([
    ['general', 'Linux', general],
    ['general', 'Mozilla/5.0 (Windows NT 10.0)', ['lang', 'defaultApp', ...general.slice(1)]],
    [
      'doc',
      'Linux',
      [
        'doc-fontSize', 'doc-lineHeight', 'doc-blockGap', 'doc-padLeft', 'indentHeading', 'indentContent', 'doc-listIndent',
        ...headingLevels.flatMap((h) => [`marker-${h}`, `underline-${h}`]),
      ],
    ],
    ['image', 'Linux', ['imageMaxMode', 'imageMaxWidth', 'rule0', 'imageDir', 'ruleAdd']],
    ['info', 'Linux', ['version', 'updateCheck', 'license', 'thirdParty']],
  ])('%s page rows (%s)', async (cat, userAgent, ids) => {
    const p = await open('{"imageRules":[{"prefix":"/d","dir":"/d/pict"}]}', { fragment: cat, userAgent });
    expect(p.rowIds()).toEqual(ids);
  });

  // One row per kind of control: its control, what ArrowLeft/ArrowRight do, and the dot that follows.
  it.each([
    ['general', { lang: 'en' }, 'lang', '.set-glyphs[data-kind="lang"]', 'ArrowRight', (s: any) => s.lang, 'fr'],
    ['general', { lang: 'ja' }, 'lang', '.set-glyphs', 'ArrowLeft', (s: any) => s.lang, 'ja'],
    ['general', { theme: 'dark' }, 'theme', '.set-glyphs[data-kind="theme"]', 'ArrowRight', (s: any) => s.theme, 'dark'],
    ['general', { theme: 'dark' }, 'theme', '.set-glyphs', 'ArrowLeft', (s: any) => s.theme, 'light'],
    ['general', {}, 'privacyUsage', '[role="switch"]', 'ArrowRight', (s: any) => s.privacy.usage, true],
    ['general', {}, 'privacyAutoError', '[role="switch"]', 'ArrowLeft', (s: any) => s.privacy.autoError, false],
    ['general', {}, 'appText', '.set-swatch input[type="color"]', 'ArrowRight', (s: any) => s.colors, { light: {}, dark: {} }],
    ['doc', {}, 'doc-fontSize', 'input[type="range"][data-doc="fontSize"]', 'ArrowRight', (s: any) => s.doc.fontSize, 16],
    ['doc', {}, 'indentHeading', 'input[type="range"][data-indent="heading"]', 'ArrowLeft', (s: any) => s.indentHeading, 18],
    ['doc', {}, 'marker-h1', '.set-glyphs[data-kind="marker"]', 'ArrowRight', (s: any) => s.headingStyles.h1.marker, 'bar'],
    ['doc', {}, 'underline-h3', '.set-glyphs[data-kind="underline"]', 'ArrowRight', (s: any) => s.headingStyles.h3.underline, 'solid'],
    ['image', { imageMaxWidth: 9995 }, 'imageMaxWidth', 'input[data-image-max-width]', 'ArrowRight', (s: any) => s.imageMaxWidth, 9999],
    ['image', { imageMaxWidth: 20 }, 'imageMaxWidth', '.set-stepper', 'ArrowLeft', (s: any) => s.imageMaxWidth, 16],
    ['image', { imageMaxWidth: 500 }, 'imageMaxMode', '[role="switch"]', 'ArrowLeft', (s: any) => s.imageMaxWidth, 0],
  ])('%s %j: %s has %s; %s changes it as the row says', async (cat, stored, id, control, key, read, value) => {
    const p = await open(JSON.stringify(stored), { fragment: cat });
    expect(p.row(id)?.querySelector(control), 'control').not.toBeNull();
    await p.click(p.row(id)!.querySelector('.set-label'));
    const before = JSON.stringify(read(draft()));
    p.key(key);
    await settle();
    expect(read(draft())).toEqual(value);
    expect(dot(p.row(id) ?? p.row('imageMaxMode'))).toBe(JSON.stringify(value) !== before);
  });

  it('turns the width limit back on at 960 whatever was set before', async () => {
    const p = await open('{"imageMaxWidth":0}', { fragment: 'image' });
    expect([p.row('imageMaxWidth'), p.row('imageMaxMode')!.querySelector('.set-val')!.textContent]).toEqual([null, 'Off']);
    await p.click(p.row('imageMaxMode')!.querySelector('[role="switch"]'));
    expect(p.row('imageMaxWidth')!.querySelector<HTMLInputElement>('input')!.value).toBe('960');
    await typeInto(p.row('imageMaxWidth')!.querySelector('input')!, '1234', 'Enter');
    expect(draft().imageMaxWidth).toBe(1234);
    await p.click(p.row('imageMaxMode')!.querySelector('[role="switch"]'));
    await p.click(p.row('imageMaxMode')!.querySelector('[role="switch"]'));
    expect(draft().imageMaxWidth).toBe(960);
  });

  it('stores a colour under the current theme only, and shows the other theme after a switch', async () => {
    const p = await open('{"theme":"dark"}');
    const swatch = () => p.row('appText')!.querySelector<HTMLInputElement>('input[type="color"]')!;
    await act(async () => {
      swatch().value = '#ABCDEF';
      swatch().dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(draft().colors).toEqual({ light: {}, dark: { appText: '#abcdef' } });
    expect(p.row('appText')!.querySelector('.set-hex')!.textContent).toBe('#abcdef');
    await p.click(p.el.querySelector('[data-set-row="theme"] [data-v="light"]'));
    expect(p.row('appText')!.querySelector('.set-hex')!.textContent).not.toBe('#abcdef');
    expect(dot(p.row('appText'))).toBe(false);
    await act(async () => {
      swatch().value = '#102030';
      swatch().dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(draft().colors).toEqual({ light: { appText: '#102030' }, dark: { appText: '#abcdef' } });
  });

  it.each([
    ['line height 2.46 is stored as 2.5', 'doc-lineHeight', '2.46', 'blur', (s: any) => s.doc.lineHeight, 2.5, '2.5'],
    ['line height 2.6 is refused', 'doc-lineHeight', '2.6', 'Enter', (s: any) => s.doc.lineHeight, 1.4, '1.4'],
    ['an empty indent stores 0', 'indentContent', '', 'Enter', (s: any) => s.indentContent, 0, '0'],
    ['an empty font size is refused', 'doc-fontSize', '', 'Enter', (s: any) => s.doc.fontSize, 16, '16'],
    ['"NaN" is refused', 'doc-fontSize', 'NaN', 'Enter', (s: any) => s.doc.fontSize, 16, '16'],
  ] as const)('%s', async (_name, id, text, how, read, value, shown) => {
    const p = await open('{"indentContent":12}', { fragment: 'doc' });
    const field = p.row(id)!.querySelector<HTMLInputElement>('.set-numin')!;
    await typeInto(field, text, how);
    expect(read(draft())).toBe(value);
    expect(field.value).toBe(shown);
  });

  it('keeps arrow keys inside a slider field: no stepping, no row change', async () => {
    const p = await open('{}', { fragment: 'doc' });
    await p.click(p.row('doc-fontSize')!.querySelector('.set-label'));
    const field = p.row('doc-fontSize')!.querySelector<HTMLInputElement>('.set-numin')!;
    const e = p.key('ArrowUp', field);
    expect(e.defaultPrevented).toBe(true);
    expect(p.el.querySelector('.set-row[data-on]')?.getAttribute('data-set-row')).toBe('doc-fontSize');
    expect(draft().doc.fontSize).toBe(16);
  });

  it('changes nothing when the current choice is clicked again', async () => {
    const p = await open('{"theme":"dark"}');
    await p.click(p.el.querySelector('[data-set-row="theme"] [data-v="dark"]'));
    expect([p.store.dirty(), dot(p.row('theme'))]).toEqual([false, false]);
  });

  it('adds trimmed rules only when both fields hold text; deleting one marks every rule row', async () => {
    const p = await open('{"imageRules":[{"prefix":"/a","dir":"/a/p"},{"prefix":"/b","dir":"/b/p"}]}', { fragment: 'image' });
    await p.click(p.row('ruleAdd'));
    const add = () => p.el.querySelector<HTMLButtonElement>('[data-rule-add]')!;
    const field = (k: string) => p.el.querySelector<HTMLInputElement>(`[data-rule-field="${k}"]`)!;
    await typeInto(field('prefix'), '  /c  ', 'blur');
    await typeInto(field('dir'), '   ', 'blur');
    expect(add().disabled).toBe(true);
    await typeInto(field('dir'), ' /c/pict ', 'blur');
    expect(add().disabled).toBe(false);
    await p.click(add());
    expect(draft().imageRules.at(-1)).toEqual({ prefix: '/c', dir: '/c/pict' });
    expect([field('prefix').value, field('dir').value]).toEqual(['', '']);
    await p.click(p.row('rule0')!.querySelector('.set-x'));
    expect(draft().imageRules.map((r) => r.prefix)).toEqual(['/b', '/c']);
    expect(['rule0', 'rule1', 'imageDir'].map((id) => dot(p.row(id)))).toEqual([true, true, false]);
  });

  it('shows the default picture folder until one is chosen; a cancelled picker changes nothing', async () => {
    const p = await open('{}', { fragment: 'image' });
    expect(p.row('imageDir')!.querySelector('.set-path')!.textContent).toBe('/home/u/Lorvex/pict');
    expect(p.row('imageDir')!.querySelector('.set-x')).toBeNull();
    p.host.bridge.answerDialog(null);
    await p.click(p.row('imageDir')!.querySelector('[data-image-dir-change]'));
    expect(p.store.get().draft).toBeNull();
    p.host.bridge.answerDialog(['/pics']);
    await p.click(p.row('imageDir')!.querySelector('[data-image-dir-change]'));
    expect(draft().imageDir).toBe('/pics');
    expect(p.host.bridge.dialogs.at(-1)!.options).toMatchObject({ directory: true, defaultPath: '/home/u/Lorvex/pict' });
    await p.click(p.row('imageDir')!.querySelector('.set-x'));
    expect(draft().imageDir).toBe('');
  });

  it('selects and shows the marker row of a heading clicked in the preview', async () => {
    const p = await open('{}', { fragment: 'doc' });
    await p.click(p.row('indentHeading')!.querySelector('.set-label'));
    await p.click(p.el.querySelectorAll('.set-side .set-hp')[3]);
    expect(p.el.querySelector('.set-row[data-on]')?.getAttribute('data-set-row')).toBe('marker-h4');
    expect(p.el.querySelector('.set-side-h')!.textContent).toBe('Heading 4 Marker');
  });
});

describe('settings keys', () => {
  it('walks the rows: ArrowUp with none selected takes the first, ArrowDown stops at the last', async () => {
    const p = await open('{}', { fragment: 'info' });
    const on = () => p.el.querySelector('.set-row[data-on]')?.getAttribute('data-set-row');
    p.key('ArrowUp');
    expect(on()).toBe('version');
    for (let i = 0; i < 6; i++) p.key('ArrowDown');
    expect(on()).toBe('thirdParty');
  });

  it.each([
    ['Escape on the page', () => document.body],
    ['Escape in a text field', () => page!.el.querySelector('.set-numin')!],
  ])('%s cancels, asking while dirty', async (_name, target) => {
    const p = await open('{}', { fragment: 'doc' });
    await p.click(p.el.querySelector('[data-set-row="marker-h2"] [data-v="hash"]'));
    p.host.bridge.answerDialog(false);
    p.key('Escape', target());
    await settle();
    expect(p.host.bridge.dialogs.map((d) => d.kind)).toEqual(['ask']);
    expect(p.destroyed()).toBe(false);
  });

  it.each([
    ['the shade of a main window', (p: RenderedSettings) => p.host.dispatch('settings-close-request')],
    ['the window close request', (p: RenderedSettings) => p.host.dispatch('window:close-requested')],
    ['the close button', (p: RenderedSettings) => void p.el.querySelector<HTMLElement>('[data-set-close]')!.click()],
    ['Cancel', (p: RenderedSettings) => void p.el.querySelector<HTMLElement>('[data-set-cancel]')!.click()],
  ])('%s works as Cancel: asks when dirty, restores after Yes', async (_name, fire) => {
    const p = await open('{"theme":"dark"}');
    await p.click(p.el.querySelector('[data-set-row="theme"] [data-v="light"]'));
    p.host.bridge.answerDialog(true);
    await act(async () => fire(p));
    await settle();
    expect(p.host.bridge.dialogs.map((d) => d.kind)).toEqual(['ask']);
    expect([p.destroyed(), p.sent('settings-restore').length]).toEqual([true, 1]);
  });
});

describe('about page and legal views', () => {
  it.each([
    ['1.0.12', 'Lorvex 1.0.12 Beta'],
    ['', 'Lorvex Beta'],
  ])('version %j reads %j', (v, line) => expect(versionLine(v)).toBe(line));

  it.each([
    ['━━ MIT License ━━', true],
    ['━━ Apache License 2.0 ━━', true],
    ['pkg 1.0 — drawn with ━━ bars', false],
    ['━━ open only', false],
    ['━━ ━━', false],
    ['', false],
  ])('%j is a heading: %s', (line, heading) => expect(isLegalHeading(line)).toBe(heading));

  it('runs the update check from its row, shows the outcome and takes no second check while one runs', async () => {
    const p = await open('{}', { fragment: 'info' });
    let answer!: (v: string) => void;
    p.host.bridge.handle('update_check', () => new Promise((r) => (answer = r)));
    const button = () => p.row('updateCheck')!.querySelector<HTMLButtonElement>('[data-update-check]')!;
    const text = () => p.row('updateCheck')!.querySelector('[data-update-state]')!.textContent;
    await p.click(button());
    expect([button().disabled, text()]).toEqual([true, 'Checking…']);
    await p.click(p.row('updateCheck'));
    answer('latest');
    await settle();
    expect([button().disabled, text()]).toEqual([false, 'This is the latest version']);
    expect(p.host.calls.filter((c) => c.command === 'update_check')).toHaveLength(1);
  });

  it('shows the notices with exactly their section lines as headings, and closes on a category change', async () => {
    const p = await open('{}', { fragment: 'info' });
    await p.click(p.row('thirdParty'));
    const view = p.el.querySelector('[data-set-view="thirdParty"]')!;
    const sections = THIRD_PARTY_NOTICES.split('\n').filter((l) => /^━━ .+ ━━$/.test(l));
    expect([...view.querySelectorAll('.set-legal-h')].map((h) => h.textContent)).toEqual(sections);
    expect(view.querySelector('pre')!.textContent).toBe(THIRD_PARTY_NOTICES);
    await p.category('general');
    await p.category('info');
    expect([p.el.querySelector('.set-legal'), p.row('license') !== null]).toEqual([null, true]);
  });

  it('goes back to the rows with the selection kept', async () => {
    const p = await open('{}', { fragment: 'info' });
    await p.click(p.row('license'));
    expect(p.el.querySelector('[data-set-view="license"] .set-legal-ttl')!.textContent).toBe('License');
    await p.click(p.el.querySelector('[data-set-back]'));
    expect(p.el.querySelector('.set-row[data-on]')?.getAttribute('data-set-row')).toBe('license');
  });
});
