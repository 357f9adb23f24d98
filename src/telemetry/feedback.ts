/**
 * The rules of a piece of feedback: what kinds there are, how its text is cleaned, what it may not hold, and the
 * page-wide minute between two sends.
 */
import type { I18nKey } from '../common/i18n';
import { sliceUnits } from './reports';

export type FeedbackKind = 'bug' | 'request' | 'other';

export const FEEDBACK_KINDS: readonly { kind: FeedbackKind; label: I18nKey }[] = [
  { kind: 'bug', label: 'feedback.bug' },
  { kind: 'request', label: 'feedback.request' },
  { kind: 'other', label: 'feedback.other' },
];

/** The longest text, in UTF-16 units as the text field counts them. */
export const FEEDBACK_MAX = 800;
/** The page's wait from one send to the next. */
export const FEEDBACK_COOLDOWN_MS = 60_000;

// The page's time of its last send (ms since 1970): closing and reopening the dialog keeps the wait.
let lastFeedbackAt = 0;

/** Milliseconds still to wait before the next send may go; 0 when it may go now. */
export function feedbackWaitMs(): number {
  return Math.max(0, lastFeedbackAt + FEEDBACK_COOLDOWN_MS - Date.now());
}

/** Starts the wait: called when Send is pressed, whatever the outcome. */
export function markFeedbackSent(): void {
  lastFeedbackAt = Date.now();
}

/**
 * The text that is sent: line ends as LF, control characters other than tab and line feed removed, trimmed.
 * @param text the text as typed (null or missing: empty)
 */
export function cleanFeedback(text: unknown): string {
  return String(text ?? '')
    .replace(/\r\n?/g, '\n')
    .replace(/[\x00-\x08\x0B\x0C\x0E-\x1F\x7F]/g, '')
    .trim();
}

const URL_PATTERN =
  /\b(?:https?:\/\/|www\.)\S+|\b[\w-]+(?:\.[\w-]+)*\.(?:com|net|org|jp|io|dev|co|info|app|me|edu|gov|biz|xyz|uk|de|fr|es|us|ai|tech|site|online|blog)\b/i;

/** Whether the text holds a web address or a dotted name under a common top-level domain. */
export function hasUrl(text: string): boolean {
  return URL_PATTERN.test(text);
}

/** Whether the text holds a drive path written with a backslash, or a /Users/ or /home/ path. Only warns. */
export function hasPath(text: string): boolean {
  return /[A-Za-z]:\\|\/Users\/|\/home\//.test(text);
}

/** The text field's value after an input: at most `FEEDBACK_MAX` units, never ending in half a character. */
export const limitFeedback = (value: string): string => sliceUnits(value, FEEDBACK_MAX);

/** The notice for the host's answer to `feedback_send`, or for a failed call (`failed`). */
export function feedbackNotice(answer: unknown, failed = false): { text: I18nKey; sub: I18nKey | null; kind: 'done' | 'info' } {
  if (!failed && answer === 'sent') return { text: 'feedback.sent', sub: null, kind: 'done' };
  if (!failed && answer === 'held') return { text: 'feedback.failed', sub: 'feedback.retryNext', kind: 'info' };
  return { text: 'feedback.failed', sub: null, kind: 'info' };
}
