// micromark-util-edit-map is patched at install (patches/): its `consume` no longer copies the events before the
// first edit. These checks hold the patched `consume` to the plain splice it stands for, alone and inside real parses.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parse, postprocess, preprocess } from 'micromark';
import { gfm } from 'micromark-extension-gfm';
import { EditMap } from 'micromark-util-edit-map';
import type { Event } from 'micromark-util-types';
import { afterEach, describe, expect, test } from 'vitest';

type Change = [number, number, Event[]];
const patchedConsume = EditMap.prototype.consume;

/** The edits applied as one left-to-right splice: what `consume` has to give. */
function spliceConsume(this: EditMap, events: Event[]): undefined {
  const map = (this as unknown as { map: Change[] }).map.slice().sort((a, b) => a[0] - b[0]);
  const out: Event[] = [];
  let at = 0;
  for (const [start, remove, add] of map) {
    for (let i = at; i < start; i++) out.push(events[i]);
    for (const e of add) out.push(e);
    at = start + remove;
  }
  for (let i = at; i < events.length; i++) out.push(events[i]);
  events.length = 0;
  for (const e of out) events.push(e);
  (this as unknown as { map: Change[] }).map.length = 0;
  (this as unknown as { index: Map<number, Change> }).index.clear();
}

function rng(seed: number) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}

const fake = (n: number) => ({ n }) as unknown as Event;

afterEach(() => {
  EditMap.prototype.consume = patchedConsume;
});

describe('EditMap.consume', () => {
  test.each([0, 1, 2, 3, 50, 51, 52])('random edits (seed %i) give the plain splice', (seed) => {
    const r = rng(seed);
    for (let round = 0; round < 200; round++) {
      const length = Math.floor(r() * 30);
      const events = Array.from({ length }, (_, i) => fake(i));
      const a = new EditMap();
      const b = new EditMap();
      for (let k = Math.floor(r() * 6); k > 0; k--) {
        const at = Math.floor(r() * (length + 1));
        const remove = Math.min(Math.floor(r() * 3), length - at);
        const add = Array.from({ length: Math.floor(r() * 3) }, (_, i) => fake(1000 + round * 10 + i));
        const before = r() < 0.3;
        (before ? a.addBefore : a.add).call(a, at, remove, add.slice());
        (before ? b.addBefore : b.add).call(b, at, remove, add.slice());
      }
      const got = events.slice();
      patchedConsume.call(a, got);
      const want = events.slice();
      spliceConsume.call(b, want);
      expect(got).toEqual(want);
    }
  });
});

// Shapes whose parse leans on the edit map: nested containers closing together, tables, attention, links.
function nestedLists(n: number): string {
  let s = '';
  for (let i = 0; i < n; i++) s += '  '.repeat(i % 5) + (i % 3 ? '- ' : '1. ') + `item *${i}* [x](y)\n`;
  return s;
}
const generated: Record<string, string> = {
  'nested lists': nestedLists(300),
  'quotes in lists': '- > a\n  > - b\n  >   > c\n\n1. > d\n   e\n'.repeat(40),
  tables: '| a | b |\n|:-|-:|\n| *x* | `y` |\n| [l](u) | ~~s~~ |\n\n'.repeat(30),
  attention: '***a** b* _c __d__ e_ **f *g* h** [^1] ![i](j "k")\n\n[^1]: note\n'.repeat(40),
  'crlf and lone cr': '- a\r\n  - b\r  - c\r\n\r\n> q\r\n',
};
const fixtureRoot = join(__dirname, 'fixtures');
const fixtures: Record<string, string> = Object.fromEntries(
  readdirSync(fixtureRoot).map((name) => [name, readFileSync(join(fixtureRoot, name, 'input.md'), 'utf8')]),
);

function events(source: string): string[] {
  const list = postprocess(parse({ extensions: [gfm()] }).document().write(preprocess()(source, undefined, true)));
  return list.map(([kind, token]) => `${kind} ${token.type} ${token.start.offset}-${token.end.offset}`);
}

describe('parses with the patched edit map', () => {
  test.each(Object.entries({ ...fixtures, ...generated }))('%s gives the same events', (_name, source) => {
    const got = events(source);
    EditMap.prototype.consume = spliceConsume;
    const want = events(source);
    expect(got).toEqual(want);
  });
});
