/**
 * The window's document settings dialog: opened from the rail for a document, or asked at the first image pasted
 * into it. At most one is shown; the page is modal meanwhile (keys and pastes wait).
 */
import type { ImageSaveChoice } from './saveRules';

/** The dialog while it is shown. */
export interface DocSettingsRequest {
  path: string;
  /** The first-paste form: Cancel and OK, and the answer goes to the caller instead of the record. */
  firstPaste: boolean;
  /** Receives the answer of the first-paste form (null: cancelled or closed). */
  answer: (choice: ImageSaveChoice | null) => void;
}

/** The part of the window store the dialog uses (the window store is one). */
export interface DocSettingsPort {
  get(): { docSettings: DocSettingsRequest | null };
  update(change: () => { docSettings?: DocSettingsRequest | null; modal?: boolean }): void;
}

function show(store: DocSettingsPort, request: DocSettingsRequest): void {
  // A dialog still up is answered "none" first: the window shows one at a time.
  store.get().docSettings?.answer(null);
  store.update(() => ({ docSettings: request, modal: true }));
}

/** Shows the document settings of a document; each complete choice is stored at once. */
export function openDocSettings(store: DocSettingsPort, path: string): void {
  show(store, { path, firstPaste: false, answer: () => undefined });
}

/** Asks where the document's images go; resolves with the choice, or null when the dialog was cancelled. */
export function askImageSave(store: DocSettingsPort, path: string): Promise<ImageSaveChoice | null> {
  return new Promise((resolve) => show(store, { path, firstPaste: true, answer: resolve }));
}

/** Closes the dialog; the first-paste form answers `choice` (default: none). */
export function closeDocSettings(store: DocSettingsPort, choice: ImageSaveChoice | null = null): void {
  const request = store.get().docSettings;
  if (!request) return;
  store.update(() => ({ docSettings: null }));
  // The key or press that closed the dialog (Escape, a press outside it) still travels on to the page's
  // listeners: the page stays modal until it has, so that it does not also end or commit the edit under it.
  setTimeout(() => {
    if (!store.get().docSettings) store.update(() => ({ modal: false }));
  }, 0);
  request.answer(choice);
}
