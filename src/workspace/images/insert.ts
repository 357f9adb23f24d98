/**
 * Puts an image into the element of an edit session. The image carries the link the Markdown will hold in
 * `data-md-src`; the session's commit writes it (as `![](link)`, or as an HTML tag when it has a width).
 */

/**
 * Inserts an image element at a range of an edited element and leaves the caret just after it.
 * @param element the session's element
 * @param range where the image goes (its content is deleted first); it ends collapsed after the image
 * @param src the URL the page shows the image from
 * @param link the link text for the Markdown
 * @param width the `width` attribute; 0 for none
 * @returns the image element
 */
export function insertImageElement(element: HTMLElement, range: Range, src: string, link: string, width: number): HTMLImageElement {
  const img = element.ownerDocument.createElement('img');
  img.src = src;
  img.setAttribute('data-md-src', link);
  if (width) img.setAttribute('width', String(width));
  img.alt = '';
  img.draggable = false;
  element.focus({ preventScroll: true });
  range.deleteContents();
  range.insertNode(img);
  range.setStartAfter(img);
  range.collapse(true);
  const sel = element.ownerDocument.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(range);
  return img;
}

/**
 * The range to insert at: the given one while it still lies inside the element, else the element's end.
 * @param before an image inserted since the range was taken: a caret that now sits just before it moves after it,
 *   so that images pasted at one caret follow each other in paste order
 */
export function rangeInside(element: HTMLElement, range: Range | null, before: Element | null = null): Range {
  if (range && element.contains(range.startContainer) && element.contains(range.endContainer)) {
    if (before && range.collapsed && range.startContainer.childNodes[range.startOffset] === before) range.setStartAfter(before);
    return range;
  }
  const end = element.ownerDocument.createRange();
  end.selectNodeContents(element);
  end.collapse(false);
  return end;
}
