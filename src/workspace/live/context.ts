/**
 * What the live-document operations (poll, reload, rename, save, close, session) need from their window. The root
 * component builds one context; tests build one over plain state and the fake bridge.
 */
import type { ChangeRange } from './flash';
import type { Workspace } from '../open/open';
import type { VersionStore } from '../history/versions';

/** The flash of the last reload: its document, the changed ranges and the reloaded text. */
export interface ExternalFlash {
  path: string;
  ranges: ChangeRange[];
  source: string;
}

/** The missing-file dialog's answer. */
export type MissingAnswer = 'cancel' | 'saveAs' | 'here';

/** What committing the running edit did (the edit controller's result, reduced). */
export interface LiveCommit {
  changed: boolean;
  path?: string;
}

export interface LiveContext {
  ws: Workspace;
  versions: VersionStore;
  undo: { clear(path: string): void; move(from: string, to: string): void };
  scrollPos: Map<string, number>;
  /** The folded sections by path: the newest map, and a functional change applied at once. */
  collapsed: {
    get(): ReadonlyMap<string, ReadonlySet<string>>;
    set(change: (map: ReadonlyMap<string, ReadonlySet<string>>) => ReadonlyMap<string, ReadonlySet<string>>): void;
  };
  edit: {
    /** Commits the open edit session (if any). */
    commit(): LiveCommit;
    /** Closes the open edit session without committing. */
    cancel(): void;
    /** The path of the document with an open edit session, or null. */
    editedPath(): string | null;
  };
  flash: { get(): ExternalFlash | null; set(flash: ExternalFlash | null): void };
  /** Moves the per-document record of `documents.json` (absent in windows without the store). */
  moveDocRecord?: (from: string, to: string) => void;
  /** Per path, the time of the first failed check of the current run of failures. */
  missingSince: Map<string, number>;
  /** True while a save runs: the poll skips its rounds. */
  saving: { current: boolean };
  askMissingFile: (name: string) => Promise<MissingAnswer>;
  /** The engine's image-cache re-keying for a renamed document. */
  moveImageCaches: (from: string, to: string) => void;
  now?: () => number;
}

export const nowOf = (ctx: LiveContext): number => (ctx.now ?? Date.now)();
