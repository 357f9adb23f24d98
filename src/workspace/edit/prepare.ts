/**
 * How a view turns a session into a live editor: the phantom of an insert, the plain-text substitute of a raw HTML
 * block or a diagram, the flattening of a rich-text block, the language input of a fenced code block; then the
 * element becomes editable with the caret placed. The returned preparation is undone when the session ends.
 */
import { translate } from '../../common/i18n';
import { joinCodeParts, preprocessSource, renewBlock } from '../../render';
import { placeCaret, scrollIntoArea } from './caret';
import { flattenHtml } from './markdown';
import { blankPrefix, linePrefix } from './source';
import { parseRange, prepareSpelling, type EditSession, type Prepared } from './editSession';

/** A prepared session: its element, what the commit needs, and the undoing. */
export interface Preparation {
  element: HTMLElement;
  prepared: Prepared;
  /** The language input of a fenced code block, when shown. */
  language: HTMLInputElement | null;
  /** The document's text the session was prepared on: a commit onto another text writes nothing. */
  source: string | null;
  undo: () => void;
}

const TASK_BOX = /\[[ xX]\]/;

/**
 * The next rendering builds the top-level block holding an element anew: a session changes the element in place,
 * behind React's back, so a block that keeps its text must not keep that element.
 */
function renewTopBlock(element: Element, source: string | null): void {
  let top = element;
  while (top.parentElement && !top.parentElement.matches('article.doc, section.md-section')) top = top.parentElement;
  if (!top.parentElement) return;
  const range = parseRange(top.getAttribute('data-diffpos'));
  renewBlock(range && source !== null ? preprocessSource(source).value.slice(range[0], range[1]) : null);
}

function createPhantom(view: Element, session: EditSession): HTMLElement | null {
  const doc = view.ownerDocument;
  const article = view.querySelector('article.doc');
  if (!article) return null;
  const cont = session.cont;
  if (cont) {
    const anchor = Array.from(view.querySelectorAll(cont.tag === 'LI' ? 'li' : '[data-pos]')).find(
      (el) => el.getAttribute('data-pos') === cont.key || el.getAttribute('data-diffpos') === cont.key,
    );
    if (!anchor) return null;
    const phantom = doc.createElement(cont.tag === 'LI' ? 'li' : 'p');
    phantom.className = 'md-phantom';
    if (cont.tag === 'LI' && TASK_BOX.test(cont.marker)) {
      phantom.classList.add('task-list-item');
      const box = doc.createElement('input');
      box.type = 'checkbox';
      box.readOnly = true;
      box.tabIndex = -1;
      box.setAttribute('data-ui', '');
      box.addEventListener('click', (e) => e.preventDefault());
      phantom.append(box);
    }
    if (cont.before) anchor.before(phantom);
    else anchor.after(phantom);
    return phantom;
  }
  const phantom = doc.createElement('p');
  phantom.className = 'md-phantom';
  const before = session.beforeKey
    ? Array.from(article.querySelectorAll('[data-blockpos]')).find((el) => el.getAttribute('data-blockpos') === session.beforeKey)
    : undefined;
  let host: Element | null | undefined = before;
  while (host && host.parentElement && host.parentElement !== article && !/^(SECTION|UL|OL)$/.test(host.parentElement.tagName)) {
    host = host.parentElement;
  }
  // Text inserted before a heading, or at the end, belongs to the section open there: the phantom shows at the end
  // of that section's content, above its footnotes, where the commit will show the block.
  const opens = host?.parentElement?.classList.contains('md-section') && host === host.parentElement.firstElementChild;
  const last = !host ? lastContent(article.lastElementChild) : opens ? lastContent(host.parentElement!.previousElementSibling) : null;
  if (last) last.after(phantom);
  else if (host) host.before(phantom);
  else article.append(phantom);
  return phantom;
}

/** The last shown block at or inside `el`, going into sections and past footnote lists. */
function lastContent(el: Element | null): Element | null {
  while (el) {
    if (el.hasAttribute('data-footnotes')) el = el.previousElementSibling;
    else if (el.classList.contains('md-section')) el = el.lastElementChild;
    else return el;
  }
  return null;
}

function substitute(target: HTMLElement, text: string, extra: string[] = []): HTMLElement {
  const pre = target.ownerDocument.createElement('pre');
  pre.classList.add('html-edit', ...extra);
  pre.textContent = text;
  target.before(pre);
  target.hidden = true;
  return pre;
}

/** The source of a raw HTML block as its editor shows it: LF line breaks, the quote prefix off every later line. */
function htmlEditText(source: string, start: number, end: number): string {
  const p = blankPrefix(linePrefix(source, start));
  const text = source.slice(start, end).replace(/\r\n/g, '\n');
  if (p.trim() === '') return text;
  const bare = p.replace(/\s+$/, '');
  return text
    .split('\n')
    .map((line, i) => (i === 0 ? line : line.startsWith(p) ? line.slice(p.length) : line.startsWith(bare) ? line.slice(bare.length) : line))
    .join('\n');
}

function findByAttr(view: Element, attr: string, pos: string | undefined): HTMLElement | null {
  for (const el of Array.from(view.querySelectorAll<HTMLElement>(`[${attr}]`))) if (el.getAttribute(attr) === pos) return el;
  return null;
}

function languageInput(code: HTMLElement, source: string, start: number): HTMLInputElement | null {
  const header = code.parentElement?.querySelector<HTMLElement>(':scope > .blk-hd');
  if (!header || !/^(?:```|~~~)/.test(source.slice(start, start + 3))) return null;
  const input = code.ownerDocument.createElement('input');
  input.className = 'blk-lang-in';
  input.setAttribute('data-edit-ui', '');
  input.setAttribute('data-code-lang', '');
  input.placeholder = translate('edit.codeLang');
  input.spellcheck = false;
  const cls = Array.from(code.classList).find((c) => c.startsWith('language-'));
  input.value = cls ? cls.slice('language-'.length) : '';
  header.prepend(input);
  const label = header.querySelector<HTMLElement>('.blk-lang');
  if (label) label.hidden = true;
  return input;
}

/**
 * Prepares the session's element in its view.
 * @param source the document's text
 * @returns the preparation, or null when the element is not there (the session stays open without one)
 */
export function prepareSession(view: Element, session: EditSession, source: string | null): Preparation | null {
  const undo: (() => void)[] = [];
  const range = parseRange(session.pos);
  let element: HTMLElement | null = null;
  let language: HTMLInputElement | null = null;
  let spelling = null;

  switch (session.kind) {
    case 'insert': {
      element = createPhantom(view, session);
      const phantom = element;
      if (phantom) undo.push(() => phantom.remove());
      break;
    }
    case 'html': {
      const target = findByAttr(view, 'data-htmlpos', session.pos);
      if (!target || !range || source === null) return null;
      element = substitute(target, htmlEditText(source, range[0], range[1]), target.classList.contains('md-def') ? ['md-def'] : []);
      const pre = element;
      undo.push(() => {
        pre.remove();
        target.hidden = false;
      });
      break;
    }
    case 'code': {
      const target = findByAttr(view, 'data-codepos', session.pos);
      if (!target) return null;
      const chart = target.closest<HTMLElement>('[data-chart]') ?? (target.hasAttribute('data-chart') ? target : null);
      if (chart) {
        const fromFile = chart.getAttribute('data-chart') === 'file';
        const text = fromFile ? (chart.getAttribute('data-meta') ?? '') : (chart.querySelector('code')?.textContent ?? '');
        element = substitute(chart, text);
        if (fromFile) element.setAttribute('data-chart-file', '');
        const pre = element;
        undo.push(() => {
          pre.remove();
          chart.hidden = false;
        });
      } else {
        element = target;
        // One text, as a short block has it: typed into a part, a line break would split the part, not the text.
        joinCodeParts(target);
        if (!target.classList.contains('frontmatter') && range && source !== null) {
          language = languageInput(target, source, range[0]);
          const input = language;
          if (input) {
            undo.push(() => {
              const label = input.parentElement?.querySelector<HTMLElement>('.blk-lang');
              input.remove();
              if (label) label.hidden = false;
            });
          }
        }
      }
      break;
    }
    case 'block':
    case 'cell': {
      element = findByAttr(view, session.kind === 'cell' ? 'data-cellpos' : 'data-pos', session.pos);
      if (!element) return null;
      flattenHtml(element);
      for (const ref of Array.from(element.querySelectorAll<HTMLElement>('[data-fnref]'))) ref.setAttribute('contenteditable', 'false');
      if (range && source !== null) spelling = prepareSpelling(element, source.slice(range[0], range[1]));
      // An empty header cell holds only its filter button and grip, where the engine takes no typing: a line-break
      // placeholder gives the caret a place (it writes nothing).
      if (element.querySelector(':scope > [data-ui]') && [...element.childNodes].every(isUiOrBlank)) {
        const br = element.ownerDocument.createElement('br');
        element.prepend(br);
        undo.push(() => br.remove());
      }
      break;
    }
  }
  if (!element) return null;
  // A phantom or a substitute is the editor's own element; the other sessions edit a rendered element itself.
  if (session.kind !== 'insert' && !element.classList.contains('html-edit')) renewTopBlock(element, source);
  if (session.kind === 'insert') for (const ref of Array.from(element.querySelectorAll<HTMLElement>('[data-fnref]'))) ref.setAttribute('contenteditable', 'false');

  const plain = session.kind === 'code' || session.kind === 'html';
  const el = element;
  el.setAttribute('contenteditable', plain ? 'plaintext-only' : 'true');
  // An engine without the plain-text mode reads the value as false: fall back to rich text.
  if (plain && 'contentEditable' in el && el.contentEditable !== 'plaintext-only') el.setAttribute('contenteditable', 'true');
  el.focus({ preventScroll: true });
  placeCaret(el, session.caret);
  el.classList.add('editing');
  // The view holding the session, marked for the style sheet (see the editing cues there).
  const area = el.closest('.doc-scroll');
  area?.setAttribute('data-editing', '');
  scrollIntoArea(el);

  const prepared: Prepared = { spelling };
  return {
    element: el,
    prepared,
    language,
    source,
    undo: () => {
      el.blur();
      el.classList.remove('editing');
      area?.removeAttribute('data-editing');
      if (el.classList.length === 0) el.removeAttribute('class');
      el.removeAttribute('contenteditable');
      for (let i = undo.length - 1; i >= 0; i--) undo[i]();
    },
  };
}

/** A renderer's control inside an edited element, or white space. */
const isUiOrBlank = (node: Node): boolean =>
  node instanceof Element ? node.hasAttribute('data-ui') : node.nodeType !== Node.TEXT_NODE || (node.nodeValue ?? '').trim() === '';
