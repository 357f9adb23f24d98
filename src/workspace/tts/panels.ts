/**
 * The views whose rail shows the read-aloud panel: a click in such a view's document places the caret or selects
 * text (for "From selection") and starts no edit and no lock signal. The editing controller asks through its view
 * guard.
 */
const open = new Map<number, number>();

export function panelOpened(viewId: number): void {
  open.set(viewId, (open.get(viewId) ?? 0) + 1);
}

export function panelClosed(viewId: number): void {
  const n = (open.get(viewId) ?? 0) - 1;
  if (n > 0) open.set(viewId, n);
  else open.delete(viewId);
}

/** Whether the view shows the read-aloud panel. */
export const ttsPanelOpenIn = (viewId: number): boolean => open.has(viewId);
