/** Class-name composition and small measures shared by every workspace control. */
import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

/** Hover delay of the tooltips of the title bar, the tab bar's buttons and the document rail, ms. */
export const TOOLTIP_DELAY_MS = 400;

/**
 * Joins class values as clsx does, then lets a later utility class win over an earlier one of the same group.
 * @param values strings, conditionals, arrays and objects
 */
export function mergeClasses(...values: ClassValue[]): string {
  return twMerge(clsx(values));
}

/**
 * The zoom of the rendered document holding an element: the inline `zoom` of its nearest `.doc` ancestor, 1 when
 * there is none or the value is not a positive number. Turns screen pixels into document pixels.
 */
export function docZoomFactor(element: Element | null | undefined): number {
  const doc = element?.closest<HTMLElement>('.doc');
  const zoom = doc ? Number.parseFloat(doc.style.zoom) : Number.NaN;
  return zoom > 0 ? zoom : 1;
}
