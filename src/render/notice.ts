/**
 * The page-wide notice entry point used by the document renderers. The main window registers its notice stack as
 * the receiver; without one, notices are dropped.
 */

export type NoticeKind = 'done' | 'info' | 'action';
export type NoticeReceiver = (text: string, sub?: string, kind?: NoticeKind) => void;

let receiver: NoticeReceiver | null = null;

/** Registers the window's notice stack (null unregisters). */
export function setNoticeReceiver(next: NoticeReceiver | null): void {
  receiver = next;
}

/** Posts a notice; texts are already translated. */
export function showNotice(text: string, sub?: string, kind?: NoticeKind): void {
  receiver?.(text, sub, kind);
}
