/**
 * The image features of a main window: the paste of images into edit sessions (registered with the editing
 * controller) and the document settings dialog, shown while the window store holds a request for it.
 */
import { useEffect, useRef, type ReactNode } from 'react';
import type { SettingsStore } from '../../common/useSettingsStore';
import type { EditController } from '../edit/controller';
import { useWindowState } from '../windowStore';
import { closeDocSettings } from './docSettings';
import { DocSettingsDialog } from './DocSettingsDialog';
import { pasteImage, type ImagePrefs } from './paste';

export type ImageFeaturePrefs = ImagePrefs & Pick<SettingsStore, 'settings' | 'defaultPictDir'>;

/**
 * Registers the image paste and answers the dialog element to lay out.
 * @param edit the window's editing controller
 * @param prefs the preferences store
 */
export function useImages(edit: EditController, prefs: ImageFeaturePrefs): { dialog: ReactNode } {
  const { store } = edit;
  const latest = useRef(prefs);
  useEffect(() => {
    latest.current = prefs;
  });
  useEffect(() => {
    // Pastes run one after the other: files are numbered and images placed in paste order.
    let queue: Promise<HTMLImageElement | null> = Promise.resolve(null);
    edit.setImagePaste((session, file, range) => {
      queue = queue.then((previous) => pasteImage(edit, latest.current, session, file, range, { previous }).catch(() => null));
    });
    return () => edit.setImagePaste(null);
  }, [edit]);

  const request = useWindowState(store, (s) => s.docSettings);
  const dialog = request ? (
    <DocSettingsDialog
      key={`${request.firstPaste}:${request.path}`}
      path={request.path}
      record={prefs.docsRef.current[request.path]}
      settings={prefs.settings}
      defaultPictDir={prefs.defaultPictDir}
      firstPaste={request.firstPaste}
      onStore={(choice) => prefs.setDocRecord(request.path, { ...prefs.docsRef.current[request.path], imageSave: choice })}
      onClose={(choice) => closeDocSettings(store, choice)}
    />
  ) : null;
  return { dialog };
}
