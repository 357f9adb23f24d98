/**
 * Reading an added font file: its family, weight, style and whether it is variable, from the `name`, `OS/2` and
 * `fvar` tables of a TrueType/OpenType file or a WOFF 1.0 file. Anything unreadable gives the defaults; nothing
 * throws. WOFF tables are inflated only for the two tables read, each with an output cap, so a deflate bomb costs
 * at most a megabyte.
 */

import { FAMILY_NAME_MAX } from '../../common/fonts';

/** What a font file tells about itself. */
export interface FontInfo {
  family: string;
  weight: number;
  style: 'normal' | 'italic';
  variable: boolean;
}

/** No inflated table grows past this, whatever its directory claims. */
export const INFLATE_CAP = 1 << 20;
/** Longest family name kept, in UTF-16 code units (longer entries are dropped by every `fonts.json` reader). */
export const FAMILY_MAX = FAMILY_NAME_MAX;

/** A table tag mapped to its bytes. */
export type TableMap = Map<string, Uint8Array>;

class FontReadError extends Error {}

/** Reads big-endian integers, failing past the end. */
class Reader {
  private view: DataView;
  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  u16(at: number): number {
    if (at < 0 || at + 2 > this.bytes.length) throw new FontReadError('past the end');
    return this.view.getUint16(at);
  }
  u32(at: number): number {
    if (at < 0 || at + 4 > this.bytes.length) throw new FontReadError('past the end');
    return this.view.getUint32(at);
  }
  tag(at: number): string {
    if (at < 0 || at + 4 > this.bytes.length) throw new FontReadError('past the end');
    return String.fromCharCode(...this.bytes.subarray(at, at + 4));
  }
}

/**
 * A family name fit for `fonts.json` and CSS: control characters removed, cut to `FAMILY_MAX` UTF-16 units (never
 * inside a surrogate pair).
 */
export function cleanFamily(name: string): string {
  let out = name.replace(/[\u0000-\u001f\u007f-\u009f]/g, '');
  if (out.length > FAMILY_MAX) {
    out = out.slice(0, FAMILY_MAX);
    if (/[\ud800-\udbff]$/.test(out)) out = out.slice(0, -1);
  }
  return out.trim();
}

/** The defaults for a stored file: the name without its last extension, 400, upright, not variable. */
export function defaultFontInfo(fileName: string): FontInfo {
  const m = /^(.*)\.([^.]*)$/.exec(fileName);
  const stem = m && m[1] !== '' ? m[1] : fileName;
  return { family: cleanFamily(stem) || fileName, weight: 400, style: 'normal', variable: false };
}

/** The tables of a TrueType/OpenType file; tables reaching past the end are left out. */
export function sfntTables(bytes: Uint8Array): TableMap {
  const r = new Reader(bytes);
  const count = r.u16(4);
  const tables: TableMap = new Map();
  for (let i = 0; i < count; i++) {
    const at = 12 + 16 * i;
    const tag = r.tag(at);
    const offset = r.u32(at + 8);
    const length = r.u32(at + 12);
    if (offset + length > bytes.length) continue;
    tables.set(tag, bytes.subarray(offset, offset + length));
  }
  return tables;
}

/**
 * Inflates a zlib stream, giving up once the output would pass a limit.
 * @throws when the stream is broken or the output passes `limit`
 */
export async function inflateTable(data: Uint8Array, limit: number): Promise<Uint8Array> {
  const inflater = new DecompressionStream('deflate');
  const writer = inflater.writable.getWriter();
  // The write settles with the stream: a broken or cancelled one is reported through the reader.
  writer.write(data as Uint8Array<ArrayBuffer>).catch(() => undefined);
  writer.close().catch(() => undefined);
  const reader = inflater.readable.getReader();
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      await reader.cancel().catch(() => undefined);
      throw new FontReadError('table inflates past its size');
    }
    parts.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** The tables read from a font; the others only count by presence. */
const READ_TABLES = new Set(['name', 'OS/2']);

/**
 * The tables of a WOFF 1.0 file: `name` and `OS/2` inflated when compressed (each to at most its declared size and
 * `INFLATE_CAP`), every other table present but left compressed.
 */
export async function woffTables(bytes: Uint8Array): Promise<TableMap> {
  const r = new Reader(bytes);
  const count = r.u16(12);
  const tables: TableMap = new Map();
  for (let i = 0; i < count; i++) {
    const at = 44 + 20 * i;
    const tag = r.tag(at);
    const offset = r.u32(at + 4);
    const compLength = r.u32(at + 8);
    const origLength = r.u32(at + 12);
    const data = bytes.subarray(Math.min(offset, bytes.length), Math.min(offset + compLength, bytes.length));
    if (READ_TABLES.has(tag) && compLength < origLength) {
      tables.set(tag, await inflateTable(data, Math.min(origLength, INFLATE_CAP)));
    } else {
      tables.set(tag, data);
    }
  }
  return tables;
}

const macDecoder = (() => {
  try {
    return new TextDecoder('macintosh');
  } catch {
    return null;
  }
})();
const utf16Decoder = (() => {
  try {
    return new TextDecoder('utf-16be');
  } catch {
    return null;
  }
})();
const latin1 = new TextDecoder('latin1');

/** A name record's string: Mac Roman on the Macintosh platform, UTF-16 big-endian elsewhere. */
export function decodeNameString(bytes: Uint8Array, platformID: number): string {
  const decoder = (platformID === 1 ? macDecoder : utf16Decoder) ?? latin1;
  return decoder.decode(bytes);
}

/** The best family name of a `name` table: the typographic family before the family, Windows before Unicode. */
export function fontFamilyName(table: Uint8Array): string | null {
  const r = new Reader(table);
  const count = r.u16(2);
  const stringOffset = r.u16(4);
  let best: string | null = null;
  let bestScore = -1;
  for (let i = 0; i < count; i++) {
    const at = 6 + 12 * i;
    const platformID = r.u16(at);
    const languageID = r.u16(at + 4);
    const nameID = r.u16(at + 6);
    if (nameID !== 16 && nameID !== 1) continue;
    const score =
      (nameID === 16 ? 100 : 0) + (platformID === 3 ? 20 : platformID === 0 ? 10 : 0) + (platformID === 3 && languageID === 1033 ? 1 : 0);
    if (score <= bestScore) continue;
    const start = stringOffset + r.u16(at + 10);
    const end = start + r.u16(at + 8);
    if (end > table.length) continue;
    const text = decodeNameString(table.subarray(start, end), platformID).replace(/\0/g, '').trim();
    if (text === '') continue;
    best = text;
    bestScore = score;
  }
  return best;
}

/** The font's facts from its tables, each field only when found. */
export function fontInfoFromTables(tables: TableMap, defaults: FontInfo): FontInfo {
  const info = { ...defaults };
  const name = tables.get('name');
  const family = name ? fontFamilyName(name) : null;
  if (family) info.family = cleanFamily(family) || info.family;
  const os2 = tables.get('OS/2');
  if (os2 && os2.length >= 64) {
    const r = new Reader(os2);
    info.weight = Math.min(900, Math.max(100, Math.floor(r.u16(4) / 100 + 0.5) * 100));
    info.style = r.u16(62) & 1 ? 'italic' : 'normal';
  }
  info.variable = tables.has('fvar');
  return info;
}

/**
 * Reads a font file's bytes; the format is told by content, not by name.
 * @param fileName the stored file name (the defaults' family)
 */
export async function fontInfoFromBytes(bytes: Uint8Array, fileName: string): Promise<FontInfo> {
  const defaults = defaultFontInfo(fileName);
  try {
    if (bytes.length < 4) return defaults;
    const tag = new Reader(bytes).tag(0);
    if (tag === 'wOFF') return fontInfoFromTables(await woffTables(bytes), defaults);
    if (tag === 'OTTO' || tag === 'true' || tag === '\0\u0001\0\0') return fontInfoFromTables(sfntTables(bytes), defaults);
    return defaults;
  } catch {
    return defaults;
  }
}

/**
 * Reads a stored font file through its asset URL. Never fails.
 * @param url the asset URL of the stored file
 * @param fileName the stored file name
 */
export async function readFontInfo(url: string, fileName: string): Promise<FontInfo> {
  try {
    const response = await fetch(url);
    if (!response.ok) return defaultFontInfo(fileName);
    return await fontInfoFromBytes(new Uint8Array(await response.arrayBuffer()), fileName);
  } catch {
    return defaultFontInfo(fileName);
  }
}
