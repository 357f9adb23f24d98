/**
 * Font settings a diagram makes for itself (init directives, the front matter's `config`): Mermaid writes their
 * values into the diagram's style rule as they are, so a value is kept to a font-family list.
 */

/** One family: a quoted name, or names of letters, digits, "_" and "-" separated by spaces. */
const family = /\s*(?:"[^"\\;{}<>\r\n]*"|'[^'\\;{}<>\r\n]*'|[\w\u00a0-\uffff-]+(?:[ \t]+[\w\u00a0-\uffff-]+)*)\s*/y;

/**
 * The font-family list at the start of a value: families separated by commas, up to the first text that is not one.
 * Single-quoted names come back double-quoted (Mermaid reads every "'" of a directive as '"').
 * @param value the value as the diagram wrote it
 * @returns the list, or "" when the value does not start with a family
 */
export function fontFamilyList(value: string): string {
  const kept: string[] = [];
  let at = 0;
  for (;;) {
    family.lastIndex = at;
    const m = family.exec(value);
    if (!m) break;
    const name = m[0].trim();
    kept.push(name.startsWith("'") ? `"${name.slice(1, -1)}"` : name);
    at = family.lastIndex;
    if (value[at] !== ',') break;
    at++;
  }
  return kept.join(', ');
}

const fontKey = /fontfamily/i;
const settings = /%%\{|^\s*-{3}/;

type Config = Record<string, unknown>;

/**
 * The settings that put every font value of a diagram's configuration right, or null when all are font-family lists.
 * @param config what the diagram's directives and front matter set
 * @param fallback the family used where nothing of a value is kept
 */
export function fontRepairs(config: Config, fallback: string): Config | null {
  let changed = false;
  const visit = (from: Config, depth: number): Config => {
    const out: Config = {};
    for (const [key, value] of Object.entries(from)) {
      if (typeof value === 'string' && fontKey.test(key)) {
        const list = fontFamilyList(value);
        if (list === value) continue;
        out[key] = list || fontFamilyList(fallback) || 'sans-serif';
        changed = true;
      } else if (value && typeof value === 'object' && !Array.isArray(value) && depth < 8) {
        const inner = visit(value as Config, depth + 1);
        if (Object.keys(inner).length) out[key] = inner;
      }
    }
    return out;
  };
  const repairs = visit(config, 0);
  return changed ? repairs : null;
}

/**
 * The diagram's code with its font values kept to font-family lists: when one is not, a last init directive sets it
 * again (Mermaid lets the last directive win over earlier ones and over the front matter).
 * @param code the diagram as written
 * @param parse Mermaid's parse: the configuration the code sets, or false when it does not parse
 * @param fallback the family used where nothing of a value is kept
 * @returns the code to draw, or null when its fonts cannot be set right (a directive that Mermaid cannot read makes
 *   it ignore every directive, the added one too)
 */
export async function withSafeFonts(
  code: string,
  parse: (code: string) => Promise<{ config?: object } | false>,
  fallback: string,
): Promise<string | null> {
  // Only directives and front matter set anything (their keys may be spelled with escapes).
  if (!settings.test(code)) return code;
  const repairsOf = async (text: string) => {
    const parsed = await Promise.resolve(text).then(parse).catch(() => false as const);
    return parsed && parsed.config ? fontRepairs(parsed.config as Config, fallback) : null;
  };
  const repairs = await repairsOf(code);
  if (!repairs) return code;
  const repaired = `${code}\n%%{init: ${JSON.stringify(repairs)}}%%\n`;
  return (await repairsOf(repaired)) ? null : repaired;
}
