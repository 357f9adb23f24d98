/**
 * The live-document wiring of a main window: the file poll, the rename listener, the session's restore and timer,
 * the close request, the missing-file dialog and the change flash on the rendered documents.
 */
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { currentWindow } from '../../common/bridge';
import { useHostEvent, useHostSubscription } from '../../common/useHostEvent';
import { SESSION_SAVE_MS } from '../../common/constants';
import { activeTabOf, type View } from '../model';
import { createCloseHandler } from './close';
import { flashExternalChange, type ExternalFlash } from './flash';
import { MissingFileDialog } from './MissingFileDialog';
import { onFileRenamed } from './rename';
import { canSave as canSaveIn, saveActiveDocument } from './save';
import { newSessionMemory, restoreSession, saveSession, warmWhenEmpty } from './windowLayout';
import { createWatch, WATCH_MS } from './watch';
import { useWindowState, type WindowStore } from '../windowStore';

export interface Live {
  save: () => Promise<void>;
  canSave: () => boolean;
  flash: ExternalFlash | null;
  /** The missing-file dialog while it is open. */
  element: ReactNode;
}

/** Plays the flash in every view whose shown document is the flashed one, again each time it is shown anew. */
export function useFlashPlayback(views: readonly View[], flash: ExternalFlash | null): void {
  const key = flash
    ? views
        .filter((v) => v.activePath === flash.path)
        .map((v) => `${v.id}:${activeTabOf(v)?.seq ?? 0}:${v.epoch}`)
        .join(',')
    : '';
  useEffect(() => {
    if (!flash || key === '') return;
    const undos: (() => void)[] = [];
    for (const id of key.split(',').map((k) => k.split(':')[0])) {
      const doc = document.querySelector<HTMLElement>(`[data-view-id="${id}"] article.doc`);
      if (doc) undos.push(flashExternalChange(doc, flash));
    }
    return () => undos.forEach((undo) => undo());
  }, [flash, key]);
}

export function useLive(store: WindowStore): Live {
  const [memory] = useState(newSessionMemory);
  const flash = useWindowState(store, (s) => s.flash);
  const missing = useWindowState(store, (s) => s.missing);

  // The poll.
  useEffect(() => {
    const round = createWatch(store);
    const timer = setInterval(() => void round(), WATCH_MS);
    return () => clearInterval(timer);
  }, [store]);

  // Renames outside.
  useHostEvent<unknown>('file-renamed', (payload) => void onFileRenamed(store, payload));

  const session = useCallback(() => saveSession(store, memory), [store, memory]);

  // The session: restored once at mount (the window shows itself there), then saved every 10 minutes.
  useEffect(() => {
    let unmounted = false;
    let cancelWarm = () => {};
    void restoreSession(store, memory).then(() => {
      if (!unmounted) cancelWarm = warmWhenEmpty(store);
    });
    const timer = setInterval(() => void session(), SESSION_SAVE_MS);
    return () => {
      unmounted = true;
      cancelWarm();
      clearInterval(timer);
    };
  }, [store, memory, session]);

  // The close request.
  const onClose = useMemo(() => createCloseHandler(store, session), [store, session]);
  useHostSubscription(() => currentWindow().onCloseRequested(() => void onClose()), [onClose]);

  const save = useCallback(() => saveActiveDocument(store), [store]);
  const canSave = useCallback(() => canSaveIn(store), [store]);
  const element = missing ? <MissingFileDialog name={missing.name} onAnswer={missing.resolve} /> : null;
  return { save, canSave, flash, element };
}
