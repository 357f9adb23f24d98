// mdast-util-from-markdown is patched at install (patches/): its compile hands every handler one shared context whose
// serializer is set per event, instead of a fresh copy per event. The serializer must stay the one of the event's own
// tokenizer (text inside list items, quotes, table cells and footnotes comes from tokenizers of its own).
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fromMarkdown, type CompileContext } from 'mdast-util-from-markdown';
import { gfmFromMarkdown } from 'mdast-util-gfm';
import { parse, postprocess, preprocess } from 'micromark';
import { gfm } from 'micromark-extension-gfm';
import type { Token } from 'micromark-util-types';
import { describe, expect, test } from 'vitest';

const shapes: Record<string, string> = {
  'nested containers': '- a *b* [c](d)\n  > e `f`\n  > - g **h**\n\n1. i\n   ```js\n   j\n   ```\n'.repeat(20),
  'table cells': '| a | b |\n|:-|-:|\n| *x* `y` | [l](u "t") ~~s~~ |\n| <https://e.org> | www.f.org |\n\n'.repeat(20),
  'definitions and footnotes': '[a]: <d e> "t"\n[b]:\n  c\\d\n\nx [a] [b][] ![i](C:\\p\\q.png)[^n]\n\n[^n]: note *n*\n    more\n'.repeat(20),
  'crlf, lone cr and tabs': '- a\r\n\t- b\r  - c\r\n\r\n>\tq\r\n\tcode\n',
};
const fixtureRoot = join(__dirname, 'fixtures');
const fixtures: Record<string, string> = Object.fromEntries(
  readdirSync(fixtureRoot).map((name) => [name, readFileSync(join(fixtureRoot, name, 'input.md'), 'utf8')]),
);

const keyOf = (kind: string, token: Token) => `${kind} ${token.type} ${token.start.offset}-${token.end.offset}`;

/**
 * What each event's own tokenizer serializes its token to, by the event's kind, type and place; tokens that cannot be
 * serialized (containers across lines) are left out.
 */
function ownSerializations(source: string): Map<string, string> {
  const events = postprocess(parse({ extensions: [gfm()] }).document().write(preprocess()(source, undefined, true)));
  const own = new Map<string, string>();
  for (const [kind, token, context] of events) {
    try {
      own.set(keyOf(kind, token), context.sliceSerialize(token));
    } catch {
      // Not serializable.
    }
  }
  return own;
}

describe('the compile with one shared context', () => {
  test.each(Object.entries({ ...fixtures, ...shapes }))('%s: each event serializes its own token', (_name, source) => {
    const own = ownSerializations(source);
    const wrong: string[] = [];
    let seen = 0;
    const checkAs = (kind: string) =>
      function check(this: CompileContext, token: Token): void {
        const key = keyOf(kind, token);
        if (!own.has(key)) return;
        seen++;
        if (this.sliceSerialize(token) !== own.get(key)) wrong.push(key);
      };
    fromMarkdown(source, {
      extensions: [gfm()],
      mdastExtensions: [gfmFromMarkdown(), { beforeEnter: checkAs('enter'), afterExit: checkAs('exit') }],
    });
    expect(seen).toBeGreaterThan(own.size / 2);
    expect(wrong).toEqual([]);
  });
});
