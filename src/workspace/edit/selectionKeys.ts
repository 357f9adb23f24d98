/**
 * Keys over a document selection while no block is edited: deleting, cutting and typing act on the selection as
 * Markdown (through `deleteAcrossBlocks`), and Shift with the arrows, Home and End extend it across blocks.
 */

type DeleteAcrossBlocks = (options?: { cut?: boolean; insertText?: string }) => boolean;

const EXTEND: Record<string, [forward: boolean, step: string]> = {
  ArrowLeft: [false, 'character'],
  ArrowRight: [true, 'character'],
  ArrowUp: [false, 'line'],
  ArrowDown: [true, 'line'],
  Home: [false, 'lineboundary'],
  End: [true, 'lineboundary'],
};

/** The selection's `modify`, where the webview offers it. */
type Modifiable = Selection & { modify?: (alter: string, direction: string, granularity: string) => void };

/**
 * One keydown without an edit session (not from an input, a text area or editable content).
 * @param deleteAcrossBlocks the window's deletion of the document selection
 * @returns whether the key was taken
 */
export function keyWithoutSession(e: KeyboardEvent, deleteAcrossBlocks: DeleteAcrossBlocks): boolean {
  const mod = e.ctrlKey || e.metaKey;
  const take = (handled: boolean) => {
    if (handled) e.preventDefault();
    return handled;
  };
  if (e.key === 'Delete' || e.key === 'Backspace') return take(deleteAcrossBlocks());
  if (mod && !e.altKey && e.key.toLowerCase() === 'x') return take(deleteAcrossBlocks({ cut: true }));
  if (mod || e.altKey) return e.shiftKey && extend(e);
  if (e.key.length === 1 && !e.isComposing) return take(deleteAcrossBlocks({ insertText: e.key }));
  // An input method starts: the selection goes before it composes (the key itself goes on to it).
  if (e.key === 'Process' || e.keyCode === 229) {
    deleteAcrossBlocks();
    return false;
  }
  return e.shiftKey && extend(e);
}

/** Shift with an arrow, Home or End over a selection in a document: the selection grows or shrinks by one step. */
function extend(e: KeyboardEvent): boolean {
  const step = EXTEND[e.key];
  const sel = window.getSelection() as Modifiable | null;
  if (!step || !sel || sel.isCollapsed || typeof sel.modify !== 'function') return false;
  const anchor = sel.anchorNode instanceof Element ? sel.anchorNode : sel.anchorNode?.parentElement;
  if (!anchor?.closest('.doc')) return false;
  e.preventDefault();
  sel.modify('extend', step[0] ? 'forward' : 'backward', step[1]);
  return true;
}
