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
