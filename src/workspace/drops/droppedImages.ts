/**
 * Image files dropped from the desktop onto a view: linked where they lie, into the open edit of that view's
 * document at its caret, else as new paragraphs at the document's end (one undo step).
 */
import { assetUrl } from '../../common/bridge';
import { translate } from '../../common/i18n';
import { normalizePath } from '../../common/paths';
import { topLeft } from '../edit/caret';
import type { EditController } from '../edit/controller';
import { sessionOf } from '../edit/editSession';
import { linkDestination } from '../edit/markdown';
import { insertBlockAt } from '../edit/source';
import { insertImageElement, rangeInside } from '../images/insert';
import { imageLinkForFile } from '../images/saveRules';
import { droppedImagesTarget } from './fileDrops';

/**
 * Puts dropped images into a view's shown document.
 * @param shownVersionPath the path whose earlier version the window shows (it takes nothing), or null
 */
export function insertDroppedImages(edit: EditController, viewId: number, paths: readonly string[], shownVersionPath: string | null = null): void {
  const { store } = edit;
  const docPath = droppedImagesTarget(store, viewId, shownVersionPath);
  if (!docPath || paths.length === 0) return;

  const session = sessionOf(edit.editingRef.current);
  const element = session && session.viewId === viewId && session.path === docPath ? edit.editedElement(session) : null;
  if (session && element) {
    if (session.kind === 'code' || session.kind === 'html') {
      store.showHint(translate(session.kind === 'code' ? 'edit.noImageInCode' : 'edit.noImageInHtml'), topLeft(element));
      return;
    }
    const sel = element.ownerDocument.getSelection();
    let range = sel && sel.rangeCount > 0 && sel.anchorNode && element.contains(sel.anchorNode) ? sel.getRangeAt(0) : null;
    let previous: Element | null = null;
    for (const file of paths) {
      range = rangeInside(element, range, previous);
      previous = insertImageElement(element, range, assetUrl(normalizePath(file)), imageLinkForFile(docPath, file), 0);
    }
    return;
  }

  const source = store.sourceOf(docPath);
  if (source === null) return;
  const nl = source.includes('\r\n') ? '\r\n' : '\n';
  const text = paths.map((file) => `![](${linkDestination(imageLinkForFile(docPath, file))})`).join(nl + nl);
  edit.setSource(docPath, insertBlockAt(source, source.length, text, nl).src, source);
}
