/** What a view shows without an active tab: the drop hint and the open button, and "close this view" when offered. */
import { FileText } from 'lucide-react';
import { translate, useLanguage } from '../../common/i18n';

export interface EmptyViewProps {
  /** Opens the chooser into this view. */
  onOpenFile: () => void;
  /** Given only when the window has more than one view and this one has no tabs. */
  onCloseView?: () => void;
}

export function EmptyView({ onOpenFile, onCloseView }: EmptyViewProps) {
  useLanguage();
  return (
    <div data-empty-view="" className="flex h-full min-h-0 flex-col items-center justify-center gap-4 p-6">
      <div className="flex w-full max-w-[420px] flex-col items-center gap-4 rounded-lg border-2 border-dashed border-[var(--app-line)] px-6 py-10 text-[var(--app-text-2)]">
        <FileText className="size-10 text-[var(--app-text-3)]" strokeWidth={1.5} />
        <div className="text-sm">{translate('shell.dropHere')}</div>
        <button
          type="button"
          data-open-file=""
          className="inline-flex h-8 items-center rounded-md border border-[var(--app-line)] px-3 text-sm text-[var(--app-text)] hover:bg-[var(--app-bg)]"
          onClick={onOpenFile}
        >
          {translate('shell.openFile')}
        </button>
      </div>
      {onCloseView ? (
        <button
          type="button"
          data-close-view=""
          className="text-sm text-[var(--app-text-3)] underline-offset-4 hover:text-[var(--app-text)] hover:underline"
          onClick={onCloseView}
        >
          {translate('shell.closeView')}
        </button>
      ) : null}
    </div>
  );
}
