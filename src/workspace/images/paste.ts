/**
 * An image pasted into the block being edited: stored as a numbered PNG file where the document's choice says
 * (asked at its first paste), then put into the block as an image that links the file. The paste waits on the
 * dialog, the host and the decoding; the block goes in only when the same edit still runs afterwards.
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
  /** The time the file's base name is made of (default: now). */
  now?: () => Date;
  /** The natural width of the image at a URL, 0 when it cannot be decoded (default: the page decodes it). */
  naturalWidth?: (url: string) => Promise<number>;
}

/** Loads and decodes an image: its natural width, or 0. */
export async function decodedWidth(url: string): Promise<number> {
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img.naturalWidth;
  } catch {
    return 0;
  }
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
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const base = imageBaseName((services.now ?? (() => new Date()))());
    name = await invokeRaw<string>('save_image', bytes, { dir: encodeURIComponent(target.dir), base });
  } catch (err) {
    store.showNotice(translate('edit.imageSaveFailed'), `${target.dir}: ${errorMessage(err)}`, 'action');
    return null;
  }

  const stored = filePath(target.dir, name);
  const url = assetUrl(stored);
  const limit = prefs.settingsRef.current.imageMaxWidth;
  const natural = limit > 0 ? await (services.naturalWidth ?? decodedWidth)(url) : 0;
  const width = natural > limit ? limit : 0;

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
