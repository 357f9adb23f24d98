/**
 * The main window's settings store: the window's preferences, its image of `documents.json`, the default picture
 * folder, and the write-back of changes. Windows never exchange preferences directly: each writes through the
 * configuration client, whose conflict test merges concurrent changes in the file, and each reloads when the host
 * reports that another window wrote a file (`config-changed`).
 */
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke, listen } from './bridge';
import {
  changedKeys,
  configFiles,
  configJson,
  parseJsonObject,
  readConfigFile,
  updateConfigFile,
  type DocRecord,
} from './config';
import { loadUserFonts } from './fonts';
import { setLanguage } from './i18n';
import { fileExists, windowLabel } from './paths';
import { defaultSettings, parseSettings, setMember, type Settings } from './settings';

type JsonObject = Record<string, unknown>;
export type DocRecords = Record<string, DocRecord>;

/** `stat_mtime` calls in flight at once while stale document records are pruned. */
export const PRUNE_CONCURRENCY = 8;

export interface SettingsStoreOptions {
  /** The page's modal flag: set while the first-run privacy question is open. */
  modalRef?: { current: boolean };
}

export interface SettingsStore {
  /** The current preferences; the defaults until `settings.json` has been read. */
  settings: Settings;
  /** Replaces the preferences (a value or a function of the latest ones); the change is written back. */
  setSettings: (next: Settings | ((current: Settings) => Settings)) => void;
  /** Always the latest preferences, for callbacks that run later. */
  settingsRef: { readonly current: Settings };
  /** `settings.json` as this window last read or wrote it, not normalised; null until first read. */
  settingsFile: JsonObject | null;
  /** Settles once `settings.json` has been read (or failed to be) and its interface language is in force. */
  loaded: Promise<void>;
  /** The host's default picture folder; empty until known. */
  defaultPictDir: string;
  defaultPictDirRef: { readonly current: string };
  /** The window's image of `documents.json`: path to record. */
  docsRef: { readonly current: DocRecords };
  /** Replaces the documents image and renders again. */
  adoptDocs: (docs: DocRecords) => void;
  /** Sets one document's record, or removes it when the record has no member set. */
  setDocRecord: (path: string, record: DocRecord | null | undefined) => void;
  /** The document's zoom: its record's `zoom` when set and positive, else 1. */
  docZoom: (path: string) => number;
  /** `updateConfigFile` of an object file, queued on this window's one write chain. */
  mergeConfig: (name: string, change: (content: JsonObject) => JsonObject) => Promise<JsonObject | null>;
  /** Per file name, this window's writes queued or running. */
  pendingWrites: { readonly current: Record<string, number> };
  /** Whether the first-run privacy question is shown. */
  privacyAsk: boolean;
  /** Answers the privacy question: stores `privacy` with `usage` and `autoError` false. */
  decidePrivacy: (usage: boolean) => void;
}

const hasMembers = (record: DocRecord | null | undefined): record is DocRecord =>
  !!record && Object.values(record).some((v) => v !== undefined);

/** Applies a set (a record with members) or a removal to a documents object, in place. */
function putRecord(docs: JsonObject, path: string, record: DocRecord | null | undefined): JsonObject {
  if (hasMembers(record)) setMember(docs, path, record);
  else delete docs[path];
  return docs;
}

/** Maps over a list with at most `limit` calls running at once; results keep the list's order. */
async function mapLimited<T, R>(items: readonly T[], limit: number, fn: (item: T) => Promise<R>): Promise<R[]> {
  const results: R[] = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await fn(items[i]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return results;
}

/**
 * The preferences store of a main window.
 * @param options.modalRef the page's modal flag, set while the privacy question is open
 */
export function useSettingsStore({ modalRef }: SettingsStoreOptions = {}): SettingsStore {
  const [settings, setSettingsState] = useState<Settings>(defaultSettings);
  const settingsRef = useRef<Settings>(settings);
  const [settingsFile, setSettingsFileState] = useState<JsonObject | null>(null);
  const settingsFileRef = useRef<JsonObject | null>(null);
  // Compared against when the first read failed: what the window shows, so only real changes reach the file.
  const fallbackBaseRef = useRef<JsonObject | null>(null);
  const loadedRef = useRef(false);
  const [loaded] = useState(() => {
    let settle = () => {};
    const promise = new Promise<void>((resolve) => (settle = resolve));
    return { promise, settle };
  });
  const askingRef = useRef(false);
  const [privacyAsk, setPrivacyAsk] = useState(false);
  const [defaultPictDir, setDefaultPictDir] = useState('');
  const defaultPictDirRef = useRef('');
  const docsRef = useRef<DocRecords>({});
  const [, setDocsVersion] = useState(0);
  const docsLoadedRef = useRef(false);
  const earlyDocEditsRef = useRef(new Map<string, DocRecord | null | undefined>());
  const chainRef = useRef<Promise<unknown>>(Promise.resolve());
  const pendingWrites = useRef<Record<string, number>>({});
  const modalFlag = useRef(modalRef);
  modalFlag.current = modalRef;

  const mergeConfig = useCallback(
    (name: string, change: (content: JsonObject) => JsonObject): Promise<JsonObject | null> => {
      const pending = pendingWrites.current;
      pending[name] = (pending[name] ?? 0) + 1;
      const step = chainRef.current.then(() => updateConfigFile<JsonObject>(name, change));
      const settled = step.then(
        (result) => {
          pending[name]--;
          return result;
        },
        (error: unknown) => {
          pending[name]--;
          throw error;
        },
      );
      chainRef.current = settled.catch(() => null);
      return settled;
    },
    [],
  );

  const adoptDocs = useCallback((docs: DocRecords) => {
    docsRef.current = docs;
    setDocsVersion((v) => v + 1);
  }, []);

  // The write-back runs after every replacement of the preferences; it is a plain function over references so
  // that it sees the latest state whatever React has rendered.
  const writeBackRef = useRef<() => void>(() => {});
  const adoptSettingsTextRef = useRef<(text: string) => void>(() => {});

  adoptSettingsTextRef.current = (text: string) => {
    const file = parseJsonObject(text);
    settingsFileRef.current = file;
    fallbackBaseRef.current = null;
    setSettingsFileState(file);
    const next = parseSettings(text);
    settingsRef.current = next;
    setSettingsState(next);
    writeBackRef.current();
  };

  writeBackRef.current = () => {
    if (!loadedRef.current) return;
    const current = settingsRef.current;
    const base = settingsFileRef.current ?? fallbackBaseRef.current ?? {};
    const changes = changedKeys(base, current, askingRef.current ? ['privacy'] : []);
    const keys = Object.keys(changes);
    if (keys.length === 0) return;
    void mergeConfig(configFiles.settings, (content) => {
      for (const key of keys) setMember(content, key, changes[key]);
      return content;
    }).then(
      (written) => {
        if (written && !pendingWrites.current[configFiles.settings]) {
          adoptSettingsTextRef.current(configJson(written));
        }
      },
      () => {},
    );
  };

  const setSettings = useCallback((next: Settings | ((current: Settings) => Settings)) => {
    const value = typeof next === 'function' ? next(settingsRef.current) : next;
    settingsRef.current = value;
    setSettingsState(value);
    writeBackRef.current();
  }, []);

  const setDocRecord = useCallback(
    (path: string, record: DocRecord | null | undefined) => {
      if (!docsLoadedRef.current) earlyDocEditsRef.current.set(path, record);
      adoptDocs(putRecord({ ...docsRef.current }, path, record) as DocRecords);
      void mergeConfig(configFiles.documents, (content) => putRecord(content, path, record)).then(
        (written) => {
          if (written && !pendingWrites.current[configFiles.documents]) adoptDocs(written as DocRecords);
        },
        () => {},
      );
    },
    [adoptDocs, mergeConfig],
  );

  const docZoom = useCallback((path: string): number => {
    const zoom = Object.hasOwn(docsRef.current, path) ? docsRef.current[path]?.zoom : undefined;
    return typeof zoom === 'number' && Number.isFinite(zoom) && zoom > 0 ? zoom : 1;
  }, []);

  const decidePrivacy = useCallback(
    (usage: boolean) => {
      askingRef.current = false;
      if (modalFlag.current) modalFlag.current.current = false;
      setPrivacyAsk(false);
      setSettings((s) => ({ ...s, privacy: { usage: Boolean(usage), autoError: false } }));
    },
    [setSettings],
  );

  const startedRef = useRef(false);
  useEffect(() => {
    let active = true;
    let unlisten: (() => void) | null = null;

    if (!startedRef.current) {
      startedRef.current = true;

      invoke<unknown>('default_pict_dir').then(
        (dir) => {
          if (typeof dir !== 'string') return;
          defaultPictDirRef.current = dir;
          setDefaultPictDir(dir);
        },
        () => {},
      );

      readConfigFile(configFiles.settings)
        .then(
          (text) => {
            const raw = typeof text === 'string' ? text : '';
            if (windowLabel() === 'main' && !Object.hasOwn(parseJsonObject(raw), 'privacy')) {
              askingRef.current = true;
              if (modalFlag.current) modalFlag.current.current = true;
              setPrivacyAsk(true);
            }
            adoptSettingsTextRef.current(raw);
          },
          () => {
            fallbackBaseRef.current = settingsRef.current;
          },
        )
        .finally(() => {
          loadedRef.current = true;
          // Documents rendered from now on hold the stored language's labels and number formats at once.
          setLanguage(settingsRef.current.lang);
          loaded.settle();
          writeBackRef.current();
        });

      void loadUserFonts().catch(() => {});

      void (async () => {
        let content: JsonObject;
        try {
          const text = await readConfigFile(configFiles.documents);
          content = parseJsonObject(typeof text === 'string' ? text : '');
        } catch {
          docsLoadedRef.current = true;
          return;
        }
        const paths = Object.keys(content);
        const exists = await mapLimited(paths, PRUNE_CONCURRENCY, fileExists);
        const gone = paths.filter((_, i) => !exists[i]);
        for (const path of gone) delete content[path];
        // Records set while the check ran are newer than what was read.
        const docs = { ...content };
        for (const [path, record] of earlyDocEditsRef.current) putRecord(docs, path, record);
        earlyDocEditsRef.current.clear();
        docsLoadedRef.current = true;
        adoptDocs(docs as DocRecords);
        if (gone.length > 0) {
          void mergeConfig(configFiles.documents, (file) => {
            for (const path of gone) delete file[path];
            return file;
          }).catch(() => {});
        }
      })();
    }

    const onConfigChanged = async (name: unknown) => {
      if (typeof name !== 'string' || (pendingWrites.current[name] ?? 0) > 0) return;
      if (name === configFiles.fonts) {
        await loadUserFonts().catch(() => {});
        return;
      }
      if (name !== configFiles.settings && name !== configFiles.documents) return;
      let text: string;
      try {
        text = await readConfigFile(name);
      } catch {
        return;
      }
      if (!active) return;
      if (typeof text !== 'string') text = '';
      if (name === configFiles.settings) adoptSettingsTextRef.current(text);
      else adoptDocs(parseJsonObject(text) as DocRecords);
    };
    listen<unknown>('config-changed', (name) => void onConfigChanged(name)).then(
      (off) => {
        if (active) unlisten = off;
        else off();
      },
      () => {},
    );

    return () => {
      active = false;
      unlisten?.();
    };
  }, [adoptDocs, mergeConfig]);

  return useMemo(
    () => ({
      settings,
      setSettings,
      settingsRef,
      settingsFile,
      loaded: loaded.promise,
      defaultPictDir,
      defaultPictDirRef,
      docsRef,
      adoptDocs,
      setDocRecord,
      docZoom,
      mergeConfig,
      pendingWrites,
      privacyAsk,
      decidePrivacy,
    }),
    // docsRef changes are announced through adoptDocs' render; the object is rebuilt on every store state change.
    [
      settings,
      setSettings,
      settingsFile,
      defaultPictDir,
      adoptDocs,
      setDocRecord,
      docZoom,
      mergeConfig,
      privacyAsk,
      decidePrivacy,
    ],
  );
}
