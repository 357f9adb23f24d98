/** The one standing offer a main window shows at the top right of its rightmost view. */
import type { NoticeBarSpec } from './notices';

/** The bars that may be on offer; absent or null means none. */
export interface NoticeBarInputs {
  error?: NoticeBarSpec | null;
  update?: NoticeBarSpec | null;
  skill?: NoticeBarSpec | null;
}

/**
 * Picks the bar to show: an error report first, then an update, then the agent-skill offer.
 * @returns the props of that bar, or null when none is on offer
 */
export function chooseNoticeBar({ error, update, skill }: NoticeBarInputs): NoticeBarSpec | null {
  return error ?? update ?? skill ?? null;
}
