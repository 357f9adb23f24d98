// A step of the style sheets' build (scripts/build-pages.mjs), apart so that a test can run it.
import postcss from 'postcss';

/** Selectors of every element's generated content: `*` beside them gives each element two more styles to resolve. */
const EVERY_PSEUDO = new Set(['::before', '::after', ':before', ':after']);

/**
 * Takes `::before` and `::after` out of the rules that also select every element (the reset's): matched by every
 * element, they make the web view resolve both pseudo-elements' styles for each one, about a fifth of a long
 * document's style and layout. Only elements that give their pseudo-elements content show them, and their own
 * rules set what those need.
 */
export function withoutEveryPseudo(css) {
  const root = postcss.parse(css);
  let narrowed = 0;
  root.walkRules((rule) => {
    const selectors = rule.selectors;
    if (!selectors.includes('*')) return;
    const kept = selectors.filter((s) => !EVERY_PSEUDO.has(s));
    if (kept.length === selectors.length) return;
    rule.selectors = kept;
    narrowed++;
  });
  return { css: root.toString(), narrowed };
}
