/**
 * Where a document's pasted images go, in two forms: the document settings (each complete choice is stored at once;
 * a close button) and the first-paste question (Cancel and OK; the caller stores the answer).
 */
import { useEffect, useRef, useState } from 'react';
import type { DocRecord } from '../../common/config';
import { translate, useLanguage } from '../../common/i18n';
import { baseName } from '../../common/paths';
import type { Settings } from '../../common/settings';
import { Button } from '../ui/Button';
import { TOOLTIP_DELAY_MS } from '../ui/classes';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../ui/Dialog';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '../ui/Tooltip';
import { pickFolder } from './pickers';
import { imageSaveModes, imageSaveOf, imageSaveTarget, type ImageSaveChoice, type ImageSaveMode } from './saveRules';

export interface DocSettingsDialogProps {
  path: string;
  /** The document's record in `documents.json`. */
  record: DocRecord | undefined;
  settings: Pick<Settings, 'imageRules' | 'imageDir'>;
  defaultPictDir: string;
  /** The first-paste form. */
  firstPaste: boolean;
  /** The document-settings form stores a complete choice. */
  onStore: (choice: ImageSaveChoice) => void;
  /** The dialog closes; the first-paste form answers its choice (null when cancelled), the other form null. */
  onClose: (choice: ImageSaveChoice | null) => void;
}

const complete = (mode: ImageSaveMode | null, dir: string): mode is ImageSaveMode => mode !== null && (mode !== 'custom' || dir !== '');

const choiceOf = (mode: ImageSaveMode, dir: string): ImageSaveChoice => ({ mode, dir: mode === 'custom' ? dir : '' });

function FolderText({ folder }: { folder: string }) {
  return (
    <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
      <TooltipTrigger asChild>
        <span className="dset-path">
          <bdi>{folder}</bdi>
        </span>
      </TooltipTrigger>
      <TooltipContent kind="path" side="bottom" align="start">
        {folder}
      </TooltipContent>
    </Tooltip>
  );
}

/** The dialog; keyed by its request, so that each opening starts from the document's record. */
export function DocSettingsDialog({ path, record, settings, defaultPictDir, firstPaste, onStore, onClose }: DocSettingsDialogProps) {
  useLanguage();
  const stored = imageSaveOf(record);
  const [mode, setMode] = useState<ImageSaveMode | null>(stored?.mode ?? (firstPaste ? 'rule' : null));
  const [chosen, setChosen] = useState(stored?.dir ?? '');
  // Where the focus and the caret were (the edited block of a paste): they go back there when the dialog closes.
  const [before] = useState(() => {
    const sel = document.getSelection();
    return { focus: document.activeElement, range: sel && sel.rangeCount > 0 ? sel.getRangeAt(0).cloneRange() : null };
  });
  const restoreFocus = (event: Event) => {
    if (!(before.focus instanceof HTMLElement) || !before.focus.isConnected) return;
    event.preventDefault();
    before.focus.focus({ preventScroll: true });
    const sel = document.getSelection();
    if (before.range && sel && before.focus.contains(before.range.startContainer)) {
      sel.removeAllRanges();
      sel.addRange(before.range);
    }
  };
  // A folder dialog may still answer after this dialog went away.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const select = (next: ImageSaveMode, dir: string) => {
    setMode(next);
    setChosen(dir);
    if (!firstPaste && complete(next, dir)) onStore(choiceOf(next, dir));
  };

  const pickInto = async (start: string) => {
    const dir = await pickFolder(start);
    if (dir !== null && shown.current) select('custom', dir);
  };

  const choose = (next: ImageSaveMode) => {
    if (next === 'custom' && !chosen) void pickInto('');
    else select(next, chosen);
  };

  const name = baseName(path);
  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : onClose(null))}>
      <DialogContent
        data-doc-settings=""
        className="max-w-[560px] sm:max-w-[560px]"
        showCloseButton={!firstPaste}
        onCloseAutoFocus={restoreFocus}
      >
        <DialogHeader className="text-left sm:text-left">
          <DialogTitle>{translate(firstPaste ? 'common.imageSaveLocation' : 'common.documentSettings')}</DialogTitle>
          <DialogDescription>{translate(firstPaste ? 'img.firstPaste' : 'img.docSettingsTitle', { name })}</DialogDescription>
        </DialogHeader>
        <TooltipProvider>
        <section>
          <h3 className="set-sec">{translate('common.imageSaveLocation')}</h3>
          <div className="dset-list" role="radiogroup" aria-label={translate('common.imageSaveLocation')} data-image-save-modes="">
            {imageSaveModes.map(({ mode: rowMode, label }) => {
              const folder = rowMode === 'custom' && !chosen ? '' : imageSaveTarget(rowMode, path, settings, defaultPictDir, chosen).dir;
              return (
                <label key={rowMode} className="dset-row" data-mode={rowMode} data-on={mode === rowMode ? '' : undefined}>
                  <input
                    type="radio"
                    className="sr-only"
                    name="image-save-mode"
                    value={rowMode}
                    checked={mode === rowMode}
                    onChange={() => choose(rowMode)}
                    // A stored custom choice without a folder is checked already, and still asks for one.
                    onClick={() => (mode === rowMode && rowMode === 'custom' && !chosen ? choose(rowMode) : undefined)}
                  />
                  <span className="dset-name">{translate(label)}</span>
                  {folder ? (
                    <FolderText folder={folder} />
                  ) : (
                    <span className="dset-path">{translate(rowMode === 'custom' ? 'img.notSelected' : 'img.notSet')}</span>
                  )}
                  {rowMode === 'custom' ? (
                    <button type="button" className="dset-lk" data-choose-folder="" onClick={() => void pickInto(chosen)}>
                      {translate('common.chooseFolder')}
                    </button>
                  ) : null}
                </label>
              );
            })}
          </div>
        </section>
        </TooltipProvider>
        {firstPaste ? (
          <DialogFooter>
            <Button variant="outline" size="sm" data-dset-cancel="" onClick={() => onClose(null)}>
              {translate('common.cancel')}
            </Button>
            <Button
              size="sm"
              data-dset-ok=""
              disabled={!complete(mode, chosen)}
              onClick={() => (complete(mode, chosen) ? onClose(choiceOf(mode, chosen)) : undefined)}
            >
              {translate('img.ok')}
            </Button>
          </DialogFooter>
        ) : null}
      </DialogContent>
    </Dialog>
  );
}
