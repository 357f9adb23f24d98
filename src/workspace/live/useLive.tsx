/**
 * The live-document wiring of a main window: the file poll, the rename listener, the session's restore and timer,
 * the close request, the missing-file dialog and the change flash on the rendered documents.
 */
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { currentWindow, listen, type UnlistenFn } from '../../common/bridge';
import { SESSION_SAVE_MS } from '../../common/constants';
import { activeTabOf, type View } from '../model';
import { createCloseHandler } from './close';
import type { ExternalFlash, LiveContext, MissingAnswer } from './context';
import { flashExternalChange } from './flash';
import { MissingFileDialog } from './MissingFileDialog';
import { onFileRenamed } from './rename';
import { canSave as canSaveIn, saveActiveDocument } from './save';
import { newSessionMemory, restoreSession, saveSession } from './windowLayout';
import { createWatch, WATCH_MS } from './watch';

export interface LiveOptions extends Omit<LiveContext, 'askMissingFile' | 'missingSince' | 'saving' | 'flash'> {
  modalRef: { current: boolean };
  setViewIdSeq: (id: number) => void;
}

export interface Live {
  ctx: LiveContext;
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

export function useLive(options: LiveOptions): Live {
  const opts = useRef(options);
  opts.current = options;
  const [flash, setFlashState] = useState<ExternalFlash | null>(null);
  const flashRef = useRef<ExternalFlash | null>(null);
  const [missing, setMissing] = useState<{ name: string; resolve: (a: MissingAnswer) => void } | null>(null);
  const [state] = useState(() => ({
    missingSince: new Map<string, number>(),
    saving: { current: false },
    memory: newSessionMemory(),
  }));

  const [ctx] = useState<LiveContext>(() => {
    const c: LiveContext = {
      get ws() {
        return opts.current.ws;
      },
      get versions() {
        return opts.current.versions;
      },
      get undo() {
        return opts.current.undo;
      },
      get scrollPos() {
        return opts.current.scrollPos;
      },
      get collapsed() {
        return opts.current.collapsed;
      },
      get edit() {
        return opts.current.edit;
      },
      get moveDocRecord() {
        return opts.current.moveDocRecord;
      },
      get moveImageCaches() {
        return opts.current.moveImageCaches;
      },
      missingSince: state.missingSince,
      saving: state.saving,
      flash: {
        get: () => flashRef.current,
        set: (f) => {
          flashRef.current = f;
          setFlashState(f);
        },
      },
      askMissingFile: (name) =>
        new Promise<MissingAnswer>((resolve) => {
          opts.current.modalRef.current = true;
          setMissing({
            name,
            resolve: (answer) => {
              opts.current.modalRef.current = false;
              setMissing(null);
              resolve(answer);
            },
          });
        }),
    };
    return c;
  });

  // The poll.
  useEffect(() => {
    const round = createWatch(ctx);
    const timer = setInterval(() => void round(), WATCH_MS);
    return () => clearInterval(timer);
  }, [ctx]);

  // Renames outside.
  useEffect(() => {
    let off: UnlistenFn | null = null;
    let live = true;
    listen<unknown>('file-renamed', (payload) => void onFileRenamed(ctx, payload)).then(
      (un) => (live ? (off = un) : un()),
      () => undefined,
    );
    return () => {
      live = false;
      off?.();
    };
  }, [ctx]);

  const session = useCallback(() => saveSession(ctx, state.memory), [ctx, state]);

  // The session: restored once at mount (the window shows itself there), then saved every 10 minutes.
  useEffect(() => {
    void restoreSession(ctx, state.memory, { setViewIdSeq: (id) => opts.current.setViewIdSeq(id) });
    const timer = setInterval(() => void session(), SESSION_SAVE_MS);
    return () => clearInterval(timer);
  }, [ctx, state, session]);

  // The close request.
  useEffect(() => {
    let off: UnlistenFn | null = null;
    let live = true;
    const handler = createCloseHandler(ctx, session);
    currentWindow()
      .onCloseRequested(() => void handler())
      .then(
        (un) => (live ? (off = un) : un()),
        () => undefined,
      );
    return () => {
      live = false;
      off?.();
    };
  }, [ctx, session]);

  const save = useCallback(() => saveActiveDocument(ctx), [ctx]);
  const canSave = useCallback(() => canSaveIn(ctx), [ctx]);
  const element = missing ? <MissingFileDialog name={missing.name} onAnswer={missing.resolve} /> : null;
  return { ctx, save, canSave, flash, element };
}
