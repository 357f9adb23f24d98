/**
 * What a view provides around a rendered document: its collapsed sections, its path and its saved diagram frames.
 */
import { createContext } from 'react';
import type { DocStage } from './staging';

/** The shared empty set of collapsed section ids. */
export const emptyCollapsed: ReadonlySet<string> = new Set<string>();

/** Section ids (texts) that are folded in this view (default: none). */
export const CollapsedContext = createContext<ReadonlySet<string>>(emptyCollapsed);

/** The shown document's absolute path (default: null, then relative images cannot be found). */
export const DocPathContext = createContext<string | null>(null);

/** A saved diagram frame: its index in the document and its size in document pixels. */
export interface ChartFrame {
  i: number;
  w: number;
  h: number;
}

/** Saved diagram frames of the document and the callback that stores one (filled by the diagram renderer). */
export interface ChartFrameState {
  charts: Record<string, ChartFrame>;
  keys: readonly string[];
  set: (hash: string, index: number, size: { w: number; h: number } | null, previousHash?: string) => void;
}

export const ChartFrameContext = createContext<ChartFrameState | null>(null);

/** What a lazy run of blocks remembers between renders of its document (see `LazyRunBlocks`). */
export interface LazyRunMemory {
  /** Measured height of each group of blocks, in document pixels. */
  heights: (number | undefined)[];
  /** The groups last mounted, first and last. */
  range: readonly [number, number];
  /** Where the first mounted group last was on screen: a new rendering of the document puts it back there. */
  place?: { group: number; top: number };
  /** A source span whose groups mount first, whatever the range says (a rendering off-screen reads that part). */
  want?: readonly [number, number];
}

/** The memories of a document's lazy runs by run key, kept by the view for each document (default: none). */
export const LazyRunMemoryContext = createContext<Map<string, LazyRunMemory> | null>(null);

/**
 * Whether a huge block mounting now may mount in stages (see `staging`): true while a view's document opens, read by
 * each block as it mounts. Absent (the default): every block mounts whole.
 */
export const StagingContext = createContext<{ readonly on: boolean } | null>(null);

/**
 * How far a document is mounted while it opens in stages (see `DocStage`). Absent (the default): everything mounts.
 */
export const StageLimitContext = createContext<DocStage | null>(null);
