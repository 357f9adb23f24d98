import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { FAMILY_MAX, INFLATE_CAP, cleanFamily, fontInfoFromBytes, type FontInfo } from './fontInfo';

// A small font builder: just the tables the reader looks at.

const u16 = (n: number) => [(n >> 8) & 255, n & 255];
const u32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const tagBytes = (tag: string) => [...tag].map((c) => c.charCodeAt(0));
const utf16 = (s: string) => Array.from({ length: s.length }, (_, i) => u16(s.charCodeAt(i))).flat();

interface NameRecord {
  platform: number;
  lang?: number;
  id: number;
  /** The string's bytes (already encoded), or a text encoded as UTF-16. */
  text: string | number[];
  /** Claimed length, to run a string past the table. */
  length?: number;
}

function nameTable(records: NameRecord[]): number[] {
  const strings: number[] = [];
  const heads = records.flatMap((r) => {
    const bytes = typeof r.text === 'string' ? utf16(r.text) : r.text;
    const head = [...u16(r.platform), ...u16(r.platform === 3 ? 1 : 0), ...u16(r.lang ?? 0), ...u16(r.id), ...u16(r.length ?? bytes.length), ...u16(strings.length)];
    strings.push(...bytes);
    return head;
  });
  return [...u16(0), ...u16(records.length), ...u16(6 + 12 * records.length), ...heads, ...strings];
}

function os2Table(weight: number, fsSelection = 0, length = 78): number[] {
  const t = new Array(length).fill(0);
  if (length >= 6) t.splice(4, 2, ...u16(weight));
  if (length >= 64) t.splice(62, 2, ...u16(fsSelection));
  return t;
}

type Tables = Record<string, number[]>;

function sfnt(tables: Tables, magic: number[] = u32(0x00010000), count?: number): Uint8Array {
  const tags = Object.keys(tables);
  let offset = 12 + 16 * tags.length;
  const dir: number[] = [];
  const data: number[] = [];
  for (const tag of tags) {
    dir.push(...tagBytes(tag), ...u32(0), ...u32(offset), ...u32(tables[tag].length));
    data.push(...tables[tag]);
    offset += tables[tag].length;
  }
  return new Uint8Array([...magic, ...u16(count ?? tags.length), 0, 0, 0, 0, 0, 0, ...dir, ...data]);
}

/** A WOFF file; `compress` deflates the tables named (they must shrink), `claim` overrides a table's declared size. */
function woff(tables: Tables, compress: string[] = [], claim: Record<string, number> = {}): Uint8Array {
  const tags = Object.keys(tables);
  let offset = 44 + 20 * tags.length;
  const dir: number[] = [];
  const data: number[] = [];
  for (const tag of tags) {
    const raw = tables[tag];
    const stored = compress.includes(tag) ? [...deflateSync(Uint8Array.from(raw))] : raw;
    if (compress.includes(tag) && stored.length >= raw.length) throw new Error(`${tag} does not shrink`);
    dir.push(...tagBytes(tag), ...u32(offset), ...u32(stored.length), ...u32(claim[tag] ?? raw.length), ...u32(0));
    data.push(...stored);
    offset += stored.length;
  }
  const head = [...tagBytes('wOFF'), ...u32(0x00010000), ...u32(0), ...u16(tags.length)];
  return new Uint8Array([...head, ...new Array(44 - head.length).fill(0), ...dir, ...data]);
}

const info = (family: string, weight = 400, style: FontInfo['style'] = 'normal', variable = false): FontInfo => ({ family, weight, style, variable });
const DEFAULTS = info('Face');
const named = (family: string) => nameTable([{ platform: 3, lang: 1033, id: 1, text: family }]);

describe('fontInfoFromBytes: format and tables', () => {
  const full: Tables = { name: named('Ink Sans'), 'OS/2': os2Table(700, 1), fvar: [0, 1] };
  const squeezable: Tables = { name: named('Ink Ink Ink Ink Ink Ink Ink Ink'), 'OS/2': os2Table(300), fvar: [0, 1] };
  it.each<[string, Uint8Array, FontInfo]>([
    ['TrueType', sfnt(full), info('Ink Sans', 700, 'italic', true)],
    ['OpenType with CFF', sfnt(full, tagBytes('OTTO')), info('Ink Sans', 700, 'italic', true)],
    ['Apple "true"', sfnt({ name: named('Ink') }, tagBytes('true')), info('Ink')],
    ['WOFF, stored tables', woff(full), info('Ink Sans', 700, 'italic', true)],
    ['WOFF, compressed tables', woff(squeezable, ['name', 'OS/2']), info('Ink Ink Ink Ink Ink Ink Ink Ink', 300, 'normal', true)],
    ['a .woff name holding TrueType', sfnt(full), info('Ink Sans', 700, 'italic', true)],
    ['WOFF2 gives the defaults', new Uint8Array([...tagBytes('wOF2'), ...sfnt(full).subarray(4)]), DEFAULTS],
    ['a collection gives the defaults', new Uint8Array([...tagBytes('ttcf'), ...sfnt(full).subarray(4)]), DEFAULTS],
    ['only the fsSelection italic bit counts', sfnt({ 'OS/2': os2Table(400, 0b1111110) }), DEFAULTS],
    ['an OS/2 of 63 bytes is ignored, the name still read', sfnt({ name: named('Ink'), 'OS/2': os2Table(700, 1, 63) }), info('Ink')],
    ['a later record with the same tag wins', sfnt({ name: named('First'), 'OS/2': os2Table(300) }), info('First', 300)],
  ])('%s', async (_name, bytes, expected) => {
    expect(await fontInfoFromBytes(bytes, 'Face.woff')).toEqual(expected);
  });

  it.each([
    [450, 500],
    [350, 400],
    [0, 100],
    [949, 900],
    [1000, 900],
    [651, 700],
  ])('usWeightClass %i gives %i', async (usWeight, weight) => {
    expect((await fontInfoFromBytes(sfnt({ 'OS/2': os2Table(usWeight) }), 'Face.ttf')).weight).toBe(weight);
  });

  it('reads DejaVu Sans Bold', async () => {
    const bytes = new Uint8Array(readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'));
    expect(await fontInfoFromBytes(bytes, 'DejaVuSans-Bold.ttf')).toEqual(info('DejaVu Sans', 700));
  });
});

describe('fontInfoFromBytes: choosing the family name', () => {
  it.each<[string, NameRecord[], string]>([
    ['Mac typographic family (100) beats Windows US-English family (21)', [
      { platform: 3, lang: 1033, id: 1, text: 'Win Family' },
      { platform: 1, id: 16, text: [...Buffer.from('Mac Typo', 'latin1')] },
    ], 'Mac Typo'],
    ['of two equal Windows typographic records the first wins', [
      { platform: 3, lang: 1041, id: 16, text: 'First' },
      { platform: 3, lang: 1036, id: 16, text: 'Second' },
    ], 'First'],
    ['US English beats another Windows language', [
      { platform: 3, lang: 1036, id: 1, text: 'French' },
      { platform: 3, lang: 1033, id: 1, text: 'English' },
    ], 'English'],
    ['Windows beats Unicode', [
      { platform: 0, id: 1, text: 'Unicode' },
      { platform: 3, lang: 2052, id: 1, text: 'Windows' },
    ], 'Windows'],
    ['other name IDs do not count', [
      { platform: 3, lang: 1033, id: 4, text: 'Full Name' },
      { platform: 0, id: 1, text: 'Family' },
    ], 'Family'],
    ['a NUL-only string is skipped for a lower record', [
      { platform: 3, lang: 1033, id: 16, text: '\0\0\0' },
      { platform: 1, id: 1, text: [...Buffer.from('Fallback', 'latin1')] },
    ], 'Fallback'],
    ['NULs are removed and blanks trimmed', [{ platform: 3, lang: 1033, id: 1, text: ' In\0k ' }], 'Ink'],
    ['a Mac Roman byte is decoded as Mac Roman', [{ platform: 1, id: 1, text: [0x43, 0x8e, 0x6c] }], 'Cél'],
    ['a string running past the table is skipped', [
      { platform: 3, lang: 1033, id: 16, text: 'Long', length: 400 },
      { platform: 3, lang: 1033, id: 1, text: 'Short' },
    ], 'Short'],
    ['no usable record: the file name', [{ platform: 3, lang: 1033, id: 16, text: '' }], 'Face'],
  ])('%s', async (_name, records, family) => {
    expect((await fontInfoFromBytes(sfnt({ name: nameTable(records) }), 'Face.otf')).family).toBe(family);
  });

  it('cuts long names and removes control characters before they reach fonts.json', async () => {
    const long = '😀'.repeat(200);
    const { family } = await fontInfoFromBytes(sfnt({ name: named(`A\u0007B\u001bC${long}`) }), 'Face.ttf');
    expect(family.startsWith('ABC😀')).toBe(true);
    expect(family.length).toBeLessThanOrEqual(FAMILY_MAX);
    expect(family.length).toBe(FAMILY_MAX - 1); // never half a surrogate pair
    expect(cleanFamily('x'.repeat(1000))).toHaveLength(FAMILY_MAX);
  });
});

describe('fontInfoFromBytes: bad input gives the defaults', () => {
  const bomb = new Array(8 * INFLATE_CAP).fill(0x41);
  it.each<[string, string, Uint8Array]>([
    ['empty', 'Empty.ttf', new Uint8Array()],
    ['three bytes', 'Short.ttf', new Uint8Array([0, 1, 0])],
    ['random bytes', 'Noise.ttf', Uint8Array.from({ length: 512 }, (_, i) => (i * 7919 + 13) & 255)],
    ['65535 tables claimed in a short file', 'Many.ttf', sfnt({ name: named('Ink') }, undefined, 65535)],
    ['a WOFF directory past the end', 'Cut.woff', woff({ name: named('Ink') }).subarray(0, 50)],
    ['a broken zlib stream', 'Broken.woff', (() => {
      const f = woff({ name: named('Ink Ink Ink Ink Ink Ink Ink Ink') }, ['name']);
      f.fill(0xff, 64 + 2);
      return f;
    })()],
    ['a table inflating past its declared size', 'Liar.woff', woff({ name: named('Ink Ink Ink Ink Ink Ink Ink Ink') }, ['name'], { name: 40 })],
    ['a deflate bomb past the cap', 'Bomb.woff', woff({ name: bomb }, ['name'])],
  ])('%s', async (_name, file, bytes) => {
    expect(await fontInfoFromBytes(bytes, file)).toEqual(info(file.replace(/\.[^.]*$/, '')));
  });

  it.each<[string, Uint8Array, FontInfo]>([
    ['a table past the end is left out, the others read', (() => {
      const f = sfnt({ name: named('Ink'), 'OS/2': os2Table(700) });
      return f.subarray(0, f.length - 10);
    })(), info('Ink')],
    ['a name string pointing past its table is skipped', sfnt({ name: nameTable([{ platform: 3, id: 1, text: 'X', length: 60000 }]), 'OS/2': os2Table(200) }), info('Face', 200)],
  ])('%s', async (_name, bytes, expected) => {
    expect(await fontInfoFromBytes(bytes, 'Face.ttf')).toEqual(expected);
  });
});
