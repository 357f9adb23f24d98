import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { setNoticeReceiver } from '../notice';
import { renderContent } from '../testing/engine';
import { COPY_ICON_VAR } from './Link';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
const writeText = vi.fn<(text: string) => Promise<void>>();
beforeEach(() => {
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
  writeText.mockReset().mockResolvedValue(undefined);
  setNoticeReceiver(() => {});
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  setNoticeReceiver(null);
});

const show = (source: string) => act(() => root.render(renderContent(source)));
const link = () => container.querySelector<HTMLAnchorElement>('a')!;
const button = () => container.querySelector<HTMLButtonElement>('a + button')!;
const attributes = (el: Element) => Object.fromEntries([...el.attributes].map((a) => [a.name, a.value]));

/** The pointer comes over an element from outside: what the page's own pointer-enter handling reacts to. */
const pointerOver = (el: Element) => el.dispatchEvent(new MouseEvent('pointerover', { bubbles: true }));

test('a web link mounts no icon element until used; its link and button carry the same attributes as after', () => {
  show('[a](https://x.org/p "Title") and <https://y.org>\n');
  const links = [...container.querySelectorAll('a')].map(attributes);
  const buttons = [...container.querySelectorAll('a + button')];
  expect(buttons).toHaveLength(2);
  expect(buttons.map((b) => b.childElementCount)).toEqual([0, 0]);
  const before = buttons.map(attributes);
  act(() => void pointerOver(container.querySelector('a')!));
  act(() => void pointerOver(container.querySelectorAll('a')[1]));
  expect([...container.querySelectorAll('a')].map(attributes)).toEqual(links);
  expect([...container.querySelectorAll('a + button')].map(attributes)).toEqual(before);
  expect([...container.querySelectorAll('a + button svg')].map((svg) => svg.getAttribute('class'))).toEqual([
    expect.stringContaining('lucide-clipboard'),
    expect.stringContaining('lucide-clipboard'),
  ]);
  expect(links[0]).toEqual({ href: 'https://x.org/p', 'data-title': 'Title' });
});

test.each([
  // what happens, on which element; whether the button then holds the focus; whether it copied
  ['the pointer comes over the link', 'link', pointerOver, false, false],
  ['the pointer comes over the button', 'button', pointerOver, false, false],
  ['the link takes the focus', 'link', (el: HTMLElement) => el.focus(), false, false],
  ['the button takes the focus', 'button', (el: HTMLElement) => el.focus(), true, false],
  ['the button is clicked first', 'button', (el: HTMLElement) => el.click(), false, true],
] as const)('the copy button wakes when %s', async (_name, on, act_, focused, copied) => {
  show('See [a](https://x.org/p).\n');
  await act(async () => void act_(on === 'link' ? link() : button()));
  const live = button();
  expect(live.querySelector('svg')).not.toBeNull();
  expect(document.activeElement === live).toBe(focused);
  expect(writeText.mock.calls).toEqual(copied ? [['https://x.org/p']] : []);
  // Once awake it works as a button: a click copies, and only once.
  writeText.mockClear();
  await act(async () => live.click());
  expect(writeText.mock.calls).toEqual([['https://x.org/p']]);
  expect(live.querySelector('svg')!.getAttribute('class')).toContain('clipboard-check');
});

test('the icon drawn before the button is used is the library icon, as a data URL', () => {
  const value = document.documentElement.style.getPropertyValue(COPY_ICON_VAR);
  const svg = decodeURIComponent(/^url\("data:image\/svg\+xml,(.*)"\)$/.exec(value)![1]);
  const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml').documentElement;
  expect(parsed.getAttribute('class')).toContain('lucide-clipboard');
  expect(parsed.getAttribute('xmlns')).toBe('http://www.w3.org/2000/svg');
  expect(parsed.querySelectorAll('rect, path').length).toBeGreaterThan(0);
});

test.each([
  ['[a](mailto:a@b.c)'],
  ['[a](notes/b.md)'],
  ['[a](javascript:alert(1))'],
])('%s stays a plain link: no button, nothing to wake', (md) => {
  show(`${md}\n`);
  act(() => void pointerOver(container.querySelector('a')!));
  expect(container.querySelector('button')).toBeNull();
});

test('inside a block being edited, passing over a link or its button wakes nothing; a click still copies', async () => {
  act(() =>
    root.render(
      <div contentEditable suppressContentEditableWarning>
        {renderContent('See [a](https://x.org/p).\n')}
      </div>,
    ),
  );
  act(() => void pointerOver(link()));
  act(() => void pointerOver(button()));
  act(() => link().focus());
  expect(button().childElementCount).toBe(0);
  await act(async () => button().click());
  expect(writeText.mock.calls).toEqual([['https://x.org/p']]);
});
