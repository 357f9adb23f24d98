/**
 * The configuration client: the pages' one way to change the JSON files of the per-user configuration folder
 * safely against other windows. A change is applied to what was read and written back only when the file still
 * holds that text (the host's `expect` test); when another writer came first, the change is applied again to the
 * new content.
 */
import { invoke } from './bridge';
import { isObject, setMember } from './settings';

/** The configuration files the pages keep. */
export const configFiles = {
  settings: 'settings.json',
  documents: 'documents.json',
  session: 'session.json',
  fonts: 'fonts.json',
} as const;

/** Per-document record in `documents.json`, keyed by the document's path. All members are optional. */
export interface DocRecord {
  /** Zoom factor; absent at 1. */
  zoom?: number;
  /** Where pasted images go: a rule, the document's folder, or a chosen folder (`dir`, else ""). */
  imageSave?: { mode: 'rule' | 'same' | 'custom'; dir: string };
  /** Saved diagram frame sizes by chart hash: index in the document and frame width and height, pixels. */
  charts?: Record<string, { i: number; w: number; h: number }>;
  [other: string]: unknown;
}

/** One font file the user added (an element of `fonts.json`). */
export interface FontEntry {
  /** The file's name inside the configuration folder's `fonts` folder. */
  file: string;
  family: string;
  /** 100 to 900; absent or 0 means 400. */
  weight?: number;
  style?: 'normal' | 'italic';
  /** One file covering the weights 100 to 900. */
  variable?: boolean;
}

type JsonObject = Record<string, unknown>;

/** Attempts of `updateConfigFile` before it gives up on conflicts. */
const MAX_ATTEMPTS = 5;

/** Configuration files asked for ahead, by name, until their first read takes them. */
const early = new Map<string, Promise<string>>();

/**
 * Asks for configuration files ahead, while the page's code loads: the first `readConfigFile` of each then takes
 * an answer that is already in, instead of asking behind the page's first render.
 */
export function readConfigFilesEarly(names: readonly string[]): void {
  for (const name of names) {
    const read = invoke<string>('config_read', { name });
    // Not unhandled while it waits to be taken.
    read.catch(() => undefined);
    early.set(name, read);
  }
}

/** Settles once the files asked for ahead are answered (or failed). */
export function earlyConfigSettled(): Promise<void> {
  return Promise.allSettled(early.values()).then(() => undefined);
}

/**
 * Reads a configuration file (the first read of a file asked for ahead takes that answer).
 * @returns the file's text; the empty text when it does not exist. Rejects with the host's error text.
 */
export function readConfigFile(name: string): Promise<string> {
  const ahead = early.get(name);
  early.delete(name);
  return ahead ?? invoke<string>('config_read', { name });
}

function parseJson(text: string): unknown {
  if (!text) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The parsed text when it is a JSON object; an empty object for anything else. */
export function parseJsonObject(text: string): JsonObject {
  const v = parseJson(text);
  return isObject(v) ? v : {};
}

/** The parsed text when it is a JSON array; an empty list for anything else. */
export function parseJsonArray(text: string): unknown[] {
  const v = parseJson(text);
  return Array.isArray(v) ? v : [];
}

/** JSON text of a value, as the configuration files are written: two-space indentation, no final line break. */
export const configJson = (value: unknown): string => JSON.stringify(value, null, 2) ?? 'null';

/**
 * The top-level members of `next` whose JSON text differs from the same member of `prev` (an absent member
 * differs from any value), in `next`'s order. Members only in `prev` are not reported.
 * @param excluded member names never reported (default: none)
 */
export function changedKeys(prev: JsonObject, next: JsonObject, excluded: readonly string[] = []): JsonObject {
  const out: JsonObject = {};
  for (const key of Object.keys(next)) {
    if (excluded.includes(key)) continue;
    if (Object.hasOwn(prev, key) && JSON.stringify(prev[key]) === JSON.stringify(next[key])) continue;
    setMember(out, key, next[key]);
  }
  return out;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** What `tryUpdateConfigFile` answers: the written value, or the failure's text. */
export type ConfigUpdate<T> = { ok: true; value: T } | { ok: false; error: string };

/**
 * Reads, changes and writes a configuration file, retrying when another writer changed it in between.
 * @param name the file name (see `configFiles`)
 * @param change receives the parsed current content (a fresh value on each attempt) and returns the new content
 * @param isArray parse the file as a list instead of an object (default: `false`)
 * @returns the written value, or the error text of the failed write (`conflict` after 5 conflicts)
 */
export async function tryUpdateConfigFile<T = JsonObject>(
  name: string,
  change: (current: T) => T,
  isArray = false,
): Promise<ConfigUpdate<T>> {
  let error = 'conflict';
  for (let attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
    let text = '';
    try {
      text = await readConfigFile(name);
    } catch {
      text = '';
    }
    if (typeof text !== 'string') text = '';
    const value = change((isArray ? parseJsonArray(text) : parseJsonObject(text)) as T);
    try {
      await invoke('config_write', { name, content: configJson(value), expect: text });
      return { ok: true, value };
    } catch (e) {
      error = errorText(e);
      if (error !== 'conflict') return { ok: false, error };
    }
  }
  return { ok: false, error };
}

/**
 * Reads, changes and writes a configuration file, retrying when another writer changed it in between.
 * @param name the file name (see `configFiles`)
 * @param change receives the parsed current content (a fresh value on each attempt) and returns the new content
 * @param isArray parse the file as a list instead of an object (default: `false`)
 * @returns the written value, or null after any failure other than a conflict, or after 5 conflicts
 */
export async function updateConfigFile<T = JsonObject>(
  name: string,
  change: (current: T) => T,
  isArray = false,
): Promise<T | null> {
  const result = await tryUpdateConfigFile(name, change, isArray);
  return result.ok ? result.value : null;
}
