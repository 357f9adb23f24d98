/**
 * The live-document records the window store keeps: the flash of the last reload and the missing-file answer.
 */
import type { ChangeRange } from './flash';

/** The flash of the last reload: its document, the changed ranges and the reloaded text. */
export interface ExternalFlash {
  path: string;
  ranges: ChangeRange[];
  source: string;
}

/** The missing-file dialog's answer. */
export type MissingAnswer = 'cancel' | 'saveAs' | 'here';
