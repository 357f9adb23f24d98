/**
 * An image pasted into the block being edited: stored as a numbered PNG file where the document's choice says
 * (asked at its first paste), then put into the block as an image that links the file. The paste waits on the
 * dialog and the host; the block goes in only when the same edit still runs afterwards.
 */
import { assetUrl, invokeRaw } from '../../common/bridge';
import { translate } from '../../common/i18n';
import { errorMessage } from '../../common/paths';
import type { SettingsStore } from '../../common/useSettingsStore';
import type { EditController } from '../edit/controller';
import { sessionOf, type EditSession } from '../edit/editSession';
import { findTab } from '../model';
import { askImageSave } from './docSettings';
import { insertImageElement, rangeInside } from './insert';
import { filePath, imageBaseName, imageLinkText, imageSaveOf, imageSaveTarget } from './saveRules';

/** The preferences a paste reads and the record it writes. */
export type ImagePrefs = Pick<SettingsStore, 'settingsRef' | 'docsRef' | 'setDocRecord' | 'defaultPictDirRef'>;

/** The edit as it was at the paste. */
export type PasteSnapshot = Pick<EditSession, 'path' | 'pos' | 'kind'>;

export interface PasteServices {
  /** The image the previous paste put into the block, if any (pastes at one caret keep their order). */
  previous?: Element | null;
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/**
 * The width a PNG declares in its header chunk, or 0 when the bytes do not start as a PNG. The stored file is only
 * ever a PNG (the host refuses anything else), and its header gives the width without decoding the picture, which
 * for a large one costs longer than the rest of the paste.
 */
export function pngWidth(bytes: Uint8Array): number {
  if (bytes.length < 24 || PNG_SIGNATURE.some((b, i) => bytes[i] !== b)) return 0;
  if (String.fromCharCode(...bytes.subarray(12, 16)) !== 'IHDR') return 0;
  return new DataView(bytes.buffer, bytes.byteOffset + 16, 4).getUint32(0);
}

/**
 * Stores a pasted image and puts it into the edited block.
 * @param edit the window's editing controller (its store gives the views, notices and dialog)
 * @param prefs the preferences and the documents' records
 * @param snapshot the edit at the paste
 * @param file the clipboard's image
 * @param range a copy of the caret range at the paste
 * @returns the image put into the block, or null
 */
export async function pasteImage(
  edit: EditController,
  prefs: ImagePrefs,
  snapshot: PasteSnapshot,
  file: Blob,
  range: Range | null,
  services: PasteServices = {},
): Promise<HTMLImageElement | null> {
  const { store } = edit;
  const { path } = snapshot;
  const tab = findTab(store.views(), path)?.tab;
  if (!tab || tab.source === null) return null;

  let choice = imageSaveOf(prefs.docsRef.current[path]);
  if (!choice) {
    choice = await askImageSave(store, path);
    if (!choice) return null;
    prefs.setDocRecord(path, { ...prefs.docsRef.current[path], imageSave: choice });
    // Closed meanwhile: no file for a document that is gone.
    if (!findTab(store.views(), path)) return null;
  }

  const target = imageSaveTarget(choice.mode, path, prefs.settingsRef.current, prefs.defaultPictDirRef.current, choice.dir);
  if (!target.dir) {
    store.showNotice(translate('edit.noSaveLocation'), translate('edit.noSaveLocationHint'), 'action');
    return null;
  }

  let name: string;
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
    name = await invokeRaw<string>('save_image', bytes, { dir: encodeURIComponent(target.dir), base: imageBaseName() });
  } catch (err) {
    store.showNotice(translate('edit.imageSaveFailed'), `${target.dir}: ${errorMessage(err)}`, 'action');
    return null;
  }

  const stored = filePath(target.dir, name);
  const url = assetUrl(stored);
  // Wider than the preference: shown (and written) at that width; the file itself is never scaled.
  const limit = prefs.settingsRef.current.imageMaxWidth;
  const width = limit > 0 && pngWidth(bytes) > limit ? limit : 0;

  const current = sessionOf(edit.editingRef.current);
  const same = current && current.path === path && current.pos === snapshot.pos && current.kind === snapshot.kind;
  const element = same ? edit.editedElement(current) : null;
  if (!element) {
    store.showNotice(translate('edit.pasteAborted'), translate('edit.imageSaved', { path: stored }));
    return null;
  }
  const at = rangeInside(element, range, services.previous);
  return insertImageElement(element, at, url, imageLinkText(path, target.dir, name, target.rel), width);
}
