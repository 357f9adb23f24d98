/**
 * A main window's part in moving tabs and files between windows: the tab messages (then `win-ready`), the desktop
 * file drags through the drop overlay, and the drags of other programs kept out of the page.
 */
import { useEffect } from 'react';
import { useHostEvent, useHostSubscription } from '../../common/useHostEvent';
import { fileDragEnter, fileDrop, foreignDrag, type InsertDroppedImages } from '../drops/fileDrops';
import type { WindowStore } from '../windowStore';
import type { TabMoves } from './tabMoves';

export function useWindowMoves(store: WindowStore, moves: TabMoves, insertImages?: InsertDroppedImages): void {
  useHostSubscription(() => moves.start(), [moves]);
  useHostEvent<unknown>('os-file-drop', (payload) => void fileDrop(store, payload, insertImages));
  useEffect(() => {
    const last = { at: -Infinity };
    let own = false;
    const start = () => void (own = true);
    const end = () => void (own = false);
    const enter = (e: DragEvent) => fileDragEnter(store, e, last, () => store.get().diff?.path ?? null);
    const foreign = (e: DragEvent) => void foreignDrag(e, own);
    document.addEventListener('dragstart', start);
    document.addEventListener('dragend', end);
    document.addEventListener('dragenter', enter);
    document.addEventListener('dragover', foreign);
    document.addEventListener('drop', foreign);
    return () => {
      document.removeEventListener('dragstart', start);
      document.removeEventListener('dragend', end);
      document.removeEventListener('dragenter', enter);
      document.removeEventListener('dragover', foreign);
      document.removeEventListener('drop', foreign);
    };
  }, [store]);
}
