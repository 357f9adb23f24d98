/** Number formatting shared by the settings window's number controls. */

/**
 * The number of digits after the point in a step's decimal text.
 * @param step e.g. 0.1 (1 digit), 1 or 10 (none)
 */
export function stepDecimals(step: number): number {
  const text = String(step);
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
}

/**
 * The nearest multiple of the step, halves rounded up, cut to the step's decimals so that 0.1 steps do not grow
 * binary tails (2.46 with step 0.1 gives 2.5).
 */
export function roundToStep(value: number, step: number): number {
  return Number((Math.round(value / step) * step).toFixed(stepDecimals(step)));
}

/** The value written with the step's number of decimals ("1.4", "16"). */
export const formatValue = (value: number, step: number): string => value.toFixed(stepDecimals(step));

/**
 * Reads a field's text as a value on the step's grid; an empty text reads as 0.
 * @returns the value, or null when the text is no number or lies outside min..max
 */
export function readField(text: string, min: number, max: number, step: number): number | null {
  const trimmed = text.trim();
  const n = trimmed === '' ? 0 : Number(trimmed);
  if (!Number.isFinite(n)) return null;
  // "-0" rounds to -0, which JSON writes as 0 but Object.is tells apart.
  const d = roundToStep(n, step) + 0;
  return d >= min && d <= max ? d : null;
}

/**
 * Splits a unit text around its number: "{n}px" gives ["", "px"], "×{n}" gives ["×", ""].
 * @param text the translated unit text holding "{n}"
 */
export function splitUnit(text: string): [before: string, after: string] {
  const at = text.indexOf('{n}');
  if (at < 0) return ['', text];
  return [text.slice(0, at), text.slice(at + 3)];
}

/** Steps through a list of choices without wrapping; the same value when there is nowhere to go. */
export function stepChoice<T>(values: readonly T[], current: T, delta: -1 | 1): T {
  const i = values.indexOf(current);
  if (i < 0) return values[0];
  const next = i + delta;
  return next < 0 || next >= values.length ? current : values[next];
}
