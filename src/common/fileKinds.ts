/**
 * File kinds by name. Kept apart from the path helpers so that a small page (the drop overlay) can tell Markdown files
 * without loading the translations those helpers need.
 */
import { IMAGE_EXTENSIONS, MARKDOWN_EXTENSIONS } from './constants';

const extensionTest = (exts: readonly string[]) => new RegExp(`\\.(${exts.join('|')})$`, 'i');
const MARKDOWN_RE = extensionTest(MARKDOWN_EXTENSIONS);
const IMAGE_RE = extensionTest(IMAGE_EXTENSIONS);

/** True for a name ending in ".md" or ".markdown", in any case. */
export const isMarkdownPath = (path: string): boolean => MARKDOWN_RE.test(path);

/** True for a name ending in one of `IMAGE_EXTENSIONS`, in any case. */
export const isImagePath = (path: string): boolean => IMAGE_RE.test(path);
