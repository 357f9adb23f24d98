/**
 * Draws a shown version's changes on its rendered document: the added or changed blocks on green bands with the
 * changed characters emphasised (the shared change marks), and the removed content put back in place on red bands
 * (table rows, code lines, whole blocks and list items, or the removed text). The returned undo leaves the document
 * exactly as rendered.
 */
import { blockText, layoutDiffRows, markChangedBlocks, PARTIAL_ATTR, removeClasses, textPoint, unwrapEmphasis, emphasizeChange } from './diffMarks';
import { lineStartAt } from '../../render/tree';
import { changedSpan, splitLines } from './lineDiff';
import { leafBlocks, type DeletedItem, type DeletionMark, type VersionMarks } from './versionView';
import { visibleText } from './versionsText';

type Leaf = { el: HTMLElement; span: [number, number] };

/** The line breaks of a text between two offsets. */
function breaksBetween(text: string, from: number, to: number): number {
  let n = 0;
  for (let i = Math.max(0, from); i < Math.min(to, text.length); i++) {
    const c = text.charCodeAt(i);
    if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) n++;
  }
  return n;
}

/** The column of an offset in its line. */
function columnOf(text: string, offset: number): number {
  return offset - lineStartAt(text, offset);
}

/** Marks an inserted element as a removal with a band flush to its own box. */
function asRemoval(el: HTMLElement, partial = false): HTMLElement {
  el.classList.add('diff-del');
  el.style.setProperty('--dt', '0px');
  el.style.setProperty('--db', '0px');
  if (partial) el.setAttribute(PARTIAL_ATTR, '1');
  return el;
}

/**
 * Shows a version's marks on its rendered document.
 * @param doc the rendered version (`article.doc`)
 * @param view the version's text and marks
 * @returns the undo
 */
export function showVersionDiff(doc: HTMLElement, view: { ver: { source: string }; marks: VersionMarks }): () => void {
  const S = view.ver.source;
  const own = doc.ownerDocument;
  const leaves: Leaf[] = leafBlocks(doc);
  const inserted: HTMLElement[] = [];
  const splits: { node: Text; whole: string; after: Text }[] = [];
  const valued: HTMLElement[] = [];
  const delEmphasis: HTMLElement[] = [];

  const spanOf = (el: Element) => leaves.find((l) => l.el === el)?.span;
  /** The leaf block around an offset: starts before it and ends after it, the greatest start. */
  const around = (at: number): Leaf | null => {
    let hit: Leaf | null = null;
    for (const l of leaves) if (l.span[0] < at && l.span[1] > at && (!hit || l.span[0] >= hit.span[0])) hit = l;
    return hit;
  };
  const firstFrom = (at: number) => leaves.find((l) => l.span[0] >= at) ?? null;
  /** A block raised to its outermost ancestor with a source span that still starts at or after the offset. */
  const raise = (el: HTMLElement, at: number): HTMLElement => {
    let top = el;
    for (let p = el.parentElement?.closest<HTMLElement>('[data-diffpos]'); p && doc.contains(p); p = p.parentElement?.closest<HTMLElement>('[data-diffpos]')) {
      const s = /^(\d+):/.exec(p.getAttribute('data-diffpos') ?? '');
      if (s && Number(s[1]) >= at) top = p;
      else break;
    }
    return top;
  };
  const lastLeafOrEnd = (el: HTMLElement) => {
    const last = leaves[leaves.length - 1];
    if (last) last.el.after(el);
    else doc.append(el);
  };
  const placeBlock = (el: HTMLElement, at: number) => {
    const f = firstFrom(at);
    if (f) raise(f.el, at).before(el);
    else lastLeafOrEnd(el);
  };
  /** Inserts an element at a text offset of a container (splitting its text node), or at its end. */
  const insertAt = (container: Element, offset: number, el: HTMLElement) => {
    const bt = blockText(container);
    const point = offset <= bt.text.length ? textPoint(bt, offset, false) : null;
    if (!point) {
      container.append(el);
      return;
    }
    const whole = point.node.data;
    const after = own.createTextNode(whole.slice(point.offset));
    point.node.after(el, after);
    point.node.data = whole.slice(0, point.offset);
    splits.push({ node: point.node, whole, after });
  };

  const tableRows = (d: DeletionMark, h: Leaf) => {
    const table = h.el.closest('table')!;
    const r = breaksBetween(S, h.span[0], d.at);
    const rows = [...table.querySelectorAll('tr')].filter((tr) => !tr.classList.contains('diff-del'));
    const cols = Number(table.getAttribute('data-cols')) || rows[0]?.children.length || 1;
    const anchor = r - 1 >= 0 ? (rows[r - 1] ?? null) : null;
    const pattern = anchor ?? rows[rows.length - 1] ?? null;
    for (const line of splitLines(d.text)) {
      const tr = asRemoval(own.createElement('tr'), true);
      const cells = line.replace(/^\s*\|/, '').replace(/\|\s*$/, '').split('|').map((c) => c.trim());
      for (let c = 0; c < cols; c++) {
        const td = own.createElement('td');
        td.textContent = cells[c] ?? '';
        const model = pattern && [...pattern.children].find((cell) => cell.getAttribute('data-col') === String(c));
        for (const name of ['data-auto', 'align']) {
          const v = model?.getAttribute(name);
          if (v !== null && v !== undefined) td.setAttribute(name, v);
        }
        tr.append(td);
      }
      if (anchor) anchor.before(tr);
      else (table.tBodies[0] ?? table).append(tr);
      inserted.push(tr);
    }
  };

  const removedText = (d: DeletionMark, h: Leaf | null) => {
    const pre = h?.el.closest('pre') ?? null;
    const el = asRemoval(own.createElement(h ? 'span' : 'p'));
    el.classList.add('diff-del-text');
    const [oldT, newT] = pre ? [d.text, d.newText] : [d.plain, d.newPlain];
    const [a, b] = newT !== null ? changedSpan(newT, oldT) : [0, 0];
    if (b > a) {
      const emph = own.createElement('span');
      emph.className = 'diff-emph-del';
      emph.textContent = oldT.slice(a, b);
      el.append(oldT.slice(0, a), emph, oldT.slice(b));
    } else el.textContent = oldT;
    inserted.push(el);
    if (pre && h) {
      el.setAttribute(PARTIAL_ATTR, '1');
      const code = pre.querySelector('code') ?? pre;
      const text = blockText(code).text;
      const lines = text.split('\n');
      const k = Math.min(Math.max(breaksBetween(S, h.span[0], d.at) - 1, 0), lines.length - 1);
      // A removed line is a line of its own: it ends with its line break.
      el.append('\n');
      const offset = lines.slice(0, k).reduce((n, l) => n + l.length + 1, 0);
      if (offset < text.length) insertAt(code, offset, el);
      else code.append(el);
    } else if (h) {
      el.setAttribute(PARTIAL_ATTR, '1');
      insertAt(h.el, visibleText(S, h.span[0], d.at).length, el);
    } else placeBlock(el, d.at);
  };

  const wholeBlocks = (d: DeletionMark, items: DeletedItem[]) => {
    const f = firstFrom(d.at);
    let p: Leaf | null = null;
    for (const l of leaves) if (l.span[1] <= d.at && (!p || l.span[1] >= p.span[1])) p = l;
    const D = f ? raise(f.el, d.at) : null;
    const placed: HTMLElement[] = [];
    const wrap = (el: HTMLElement, item: DeletedItem) => {
      const list = own.createElement(item.num !== null ? 'ol' : 'ul');
      if (item.num !== null) list.setAttribute('start', String(item.num));
      list.className = 'diff-del-wrap';
      el.removeAttribute('value');
      list.append(el);
      inserted.push(list);
      return list;
    };
    const beforeBlock = (el: HTMLElement) => {
      if (D) D.before(el);
      else lastLeafOrEnd(el);
    };
    for (const item of items) {
      const el = asRemoval(item.el.cloneNode(true) as HTMLElement);
      if (item.li && item.num !== null) el.setAttribute('value', String(item.num));
      placed.push(el);
      if (!item.li) {
        inserted.push(el);
        beforeBlock(el);
        continue;
      }
      const col = (li: HTMLElement) => columnOf(S, spanOf(li)?.[0] ?? Number(/^(\d+)/.exec(li.getAttribute('data-diffpos') ?? '')?.[1] ?? 0));
      // An item indented deeper than the item that follows it belonged to the item before (a nested list).
      const nested = f?.el.tagName === 'LI' && item.indent > col(f.el) && p?.el.tagName === 'LI';
      if (f && f.el.tagName === 'LI' && !nested) f.el.before(el);
      else if (!nested && D && (D.tagName === 'UL' || D.tagName === 'OL')) D.prepend(el);
      else {
        let cur: HTMLElement | null = p && p.el.tagName === 'LI' ? p.el : null;
        while (cur && item.indent < col(cur)) cur = cur.parentElement?.closest<HTMLElement>('li[data-diffpos]') ?? null;
        if (cur && item.indent > col(cur)) cur.append(wrap(el, item));
        else if (cur) cur.after(el);
        else beforeBlock(wrap(el, item));
        if (el.parentElement?.classList.contains('diff-del-wrap')) continue;
      }
      inserted.push(el);
      renumberAfter(el);
    }
    if (items.length === 1 && d.newVisible) delEmphasis.push(...emphasizeChange(placed[0], d.newVisible, null, 0, 'diff-emph-del'));
  };

  /** The shown items after a removed item keep their numbers. */
  const renumberAfter = (el: HTMLElement) => {
    const list = el.parentElement;
    if (!list || list.tagName !== 'OL') return;
    const shown = [...list.children].filter((c) => c.tagName === 'LI' && !c.classList.contains('diff-del'));
    let next = el.nextElementSibling;
    while (next && (next.tagName !== 'LI' || next.classList.contains('diff-del'))) next = next.nextElementSibling;
    if (!next || next.hasAttribute('value')) return;
    const start = Number(list.getAttribute('start') ?? '1') || 1;
    next.setAttribute('value', String(start + shown.indexOf(next)));
    valued.push(next as HTMLElement);
  };

  // Removals in unmounted parts of a long document wait until their part mounts (the marks are drawn again then).
  const unmounted = [...doc.querySelectorAll('[data-run-gap][data-run-range]')].flatMap((gap) => {
    const m = /^(\d+):(\d+)$/.exec(gap.getAttribute('data-run-range') ?? '');
    return m ? [[Number(m[1]), Number(m[2])] as const] : [];
  });
  for (const d of view.marks.dels) {
    if (unmounted.some(([s, e]) => d.at >= s && d.at <= e)) continue;
    const h = around(d.at);
    if (h && h.el.closest('table')) tableRows(d, h);
    else if (d.items && !h?.el.closest('pre')) wholeBlocks(d, d.items);
    else removedText(d, h);
  }

  const { marked, emphasis } = markChangedBlocks(doc, view.marks.addRanges, S, 'diff-add', 'diff-emph');
  const undoLayout = layoutDiffRows(doc, [...marked, ...inserted.filter((el) => el.classList.contains('diff-del')), ...inserted.flatMap((el) => [...el.querySelectorAll<HTMLElement>(':scope > .diff-del')])]);

  let done = false;
  return () => {
    if (done) return;
    done = true;
    undoLayout();
    for (const el of marked) removeClasses(el, 'diff-add');
    unwrapEmphasis(emphasis);
    unwrapEmphasis(delEmphasis);
    for (let i = inserted.length - 1; i >= 0; i--) inserted[i].remove();
    for (let i = splits.length - 1; i >= 0; i--) {
      const { node, whole, after } = splits[i];
      node.data = whole;
      after.remove();
    }
    for (const el of valued) el.removeAttribute('value');
  };
}
