/**
 * Link safety shared by raw HTML, Markdown links and images.
 *
 * A scheme that can run script or smuggle a document (`javascript:`, `vbscript:`, `data:`) is refused, also when
 * white space or control characters are sprinkled into it: browsers strip those before reading the scheme.
 */

const gap = '[\\s\\u0000-\\u001f]*';
const spaced = (word: string): string => word.split('').join(gap);

/** Leading white space and control characters, then a refused scheme with any of them inside, then ":". */
export const unsafeHrefPattern = new RegExp(
  `^${gap}(?:${spaced('javascript')}|${spaced('vbscript')}|${spaced('data')})${gap}:`,
  'i',
);

/** The script schemes alone: images may use data URLs, never script. */
export const scriptUrlPattern = new RegExp(`^${gap}(?:${spaced('javascript')}|${spaced('vbscript')})${gap}:`, 'i');

/**
 * Whether a link target may be given to the page.
 * @param href the target as written (absent or empty counts as safe: there is nothing to follow)
 * @returns false for a script, vbscript or data URL in any spelling the browser would still read as one
 */
export function safeHref(href: string | null | undefined): boolean {
  return !href || !unsafeHrefPattern.test(href);
}
