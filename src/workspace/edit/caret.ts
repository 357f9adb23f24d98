/**
 * Caret and text input inside the edited element: where the caret goes when a session opens, the caret's
 * rectangle, and typing text at the caret.
 */
import { textPoint } from './markdown';
import type { Caret } from './editSession';

/** The DOM position under a window point, or null. */
export function pointAt(x: number, y: number): { node: Node; offset: number } | null {
  const doc = document as Document & {
    caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
    caretRangeFromPoint?: (x: number, y: number) => Range | null;
  };
  if (typeof doc.caretPositionFromPoint === 'function') {
    const p = doc.caretPositionFromPoint(x, y);
    if (p) return { node: p.offsetNode, offset: p.offset };
  }
  if (typeof doc.caretRangeFromPoint === 'function') {
    const r = doc.caretRangeFromPoint(x, y);
    if (r) return { node: r.startContainer, offset: r.startOffset };
  }
  return null;
}

/** Puts a collapsed selection at a DOM point. */
export function setCaret(node: Node, offset: number): void {
  const sel = window.getSelection();
  if (!sel) return;
  const range = document.createRange();
  range.setStart(node, offset);
  range.collapse(true);
  sel.removeAllRanges();
  sel.addRange(range);
}

/**
 * Places the caret in an element: at a text offset (the end when out of range), under a window point when that
 * lies inside the element (else the end), or at its start or end.
 */
export function placeCaret(element: HTMLElement, caret: Caret): void {
  if (caret === 'start') {
    const p = textPoint(element, 0);
    return setCaret(p.node, p.offset);
  }
  if (typeof caret === 'object' && 'offset' in caret) {
    const p = textPoint(element, caret.offset);
    return setCaret(p.node, p.offset);
  }
  if (typeof caret === 'object') {
    const p = pointAt(caret.x, caret.y);
    if (p && element.contains(p.node)) return setCaret(p.node, p.offset);
  }
  // The end of the text: before a header cell's filter button and grip, and before a closing line-break placeholder.
  const nodes = element.childNodes;
  let end = nodes.length;
  while (end > 0 && (nodes[end - 1] as Element).hasAttribute?.('data-ui')) end--;
  if (end > 0 && nodes[end - 1].nodeName === 'BR') end--;
  setCaret(element, end);
}

/** The caret's rectangle when it has one with a size, else null. */
export function caretRect(): DOMRect | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const range = sel.getRangeAt(0);
  const rect = typeof range.getClientRects === 'function' ? range.getClientRects()[0] : undefined;
  return rect && (rect.width > 0 || rect.height > 0) ? rect : null;
}

/** The left and top of an element's rectangle: a hint anchor. */
export function topLeft(element: Element): { x: number; y: number } {
  const r = element.getBoundingClientRect();
  return { x: r.left, y: r.top };
}

/** Types text at the caret (through the editing command, so the webview's own undo and events follow it). */
export function typeText(text: string): void {
  if (document.execCommand?.('insertText', false, text)) return;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const range = sel.getRangeAt(0);
  range.deleteContents();
  const node = document.createTextNode(text);
  range.insertNode(node);
  setCaret(node, text.length);
}

/** Inserts a line break (a BR) at the caret. */
export function typeLineBreak(): void {
  if (document.execCommand?.('insertLineBreak')) return;
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const range = sel.getRangeAt(0);
  range.deleteContents();
  const br = document.createElement('br');
  range.insertNode(br);
  const parent = br.parentNode!;
  setCaret(parent, Array.prototype.indexOf.call(parent.childNodes, br) + 1);
}

/** Scrolls the caret (or the element) into the scroll area with an 8 px margin. */
export function scrollIntoArea(element: HTMLElement): void {
  const area = element.closest<HTMLElement>('.doc-scroll');
  if (!area) return;
  const caret = caretRect();
  const rect = caret ?? element.getBoundingClientRect();
  const box = area.getBoundingClientRect();
  if (rect.top < box.top + 8) area.scrollTop -= box.top + 8 - rect.top;
  else if (rect.bottom > box.bottom - 8 && (caret || rect.height < box.height - 16)) area.scrollTop += rect.bottom - (box.bottom - 8);
}
