/** The sheet without `::before` and `::after` in rules that also select every element, and how many rules changed. */
export function withoutEveryPseudo(css: string): { css: string; narrowed: number };
