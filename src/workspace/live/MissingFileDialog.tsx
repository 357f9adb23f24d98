/**
 * The question shown when a document's file has vanished at save time: cancel, save elsewhere, or write it again
 * where it was.
 */
import { translate } from '../../common/i18n';
import { Button } from '../ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../ui/Dialog';

/** The missing-file dialog's answer. */
export type MissingAnswer = 'cancel' | 'saveAs' | 'here';

export function MissingFileDialog({ name, onAnswer }: { name: string; onAnswer: (answer: MissingAnswer) => void }) {
  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : onAnswer('cancel'))}>
      <DialogContent data-missing-file="" className="max-w-[520px] sm:max-w-[520px]" showCloseButton={false}>
        <DialogHeader className="text-left sm:text-left">
          <DialogTitle>{translate('file.missingTitle')}</DialogTitle>
          <DialogDescription>{translate('file.missingQuestion', { name })}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" size="sm" onClick={() => onAnswer('cancel')}>
            {translate('common.cancel')}
          </Button>
          <Button variant="outline" size="sm" onClick={() => onAnswer('saveAs')}>
            {translate('file.saveAs')}
          </Button>
          <Button size="sm" autoFocus onClick={() => onAnswer('here')}>
            {translate('file.saveOriginal')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
