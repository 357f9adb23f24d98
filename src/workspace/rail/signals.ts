/**
 * The window's two short-lived rail signals: the peek, which makes folded rails show their zoom controls ("zoom")
 * or everything ("all") for a while, and the refusal flash on one item of the rails of one document. Both run on
 * timers, so they live outside React's state and announce changes to subscribers.
 */
import { FLASH_CLEAR_MS, RAIL_PEEK_MS } from '../../common/constants';

export type PeekMode = keyof typeof RAIL_PEEK_MS;

/** The peek of a window's folded rails. */
export interface RailPeek {
  mode: PeekMode;
  /** Time set, ms since 1970. */
  t: number;
  /** Its time ran out while the pointer was over a rail: it stays until the pointer leaves. */
  expired?: boolean;
}

/** Item of the rail that a refusal flashes. */
export type FlashKey = 'lock' | 'his';

/** The refusal signal on the item `key` of every rail whose active document has `path`. */
export interface RailFlash {
  path: string;
  key: FlashKey;
  /** Time set; rails re-create the item for every new value so the animation restarts. */
  t: number;
}

export interface RailSignalState {
  peek: RailPeek | null;
  flash: RailFlash | null;
}

/** Peek and flash of one window with their timers. */
export class RailSignals {
  private state: RailSignalState = { peek: null, flash: null };
  private hovering = false;
  private peekTimer: ReturnType<typeof setTimeout> | null = null;
  private flashTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly listeners = new Set<() => void>();

  /** @param now the clock (default: `Date.now`) */
  constructor(private readonly now: () => number = Date.now) {}

  /** The current signals (a new object after every change). */
  snapshot = (): RailSignalState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Sets the peek, replacing the previous one; it runs out after `RAIL_PEEK_MS` of its mode. */
  setPeek(mode: PeekMode): void {
    this.update({ peek: { mode, t: this.now() } });
    this.armPeek(RAIL_PEEK_MS[mode]);
  }

  /** Drops the peek at once (folding a rail). */
  clearPeek(): void {
    this.disarmPeek();
    if (this.state.peek) this.update({ peek: null });
  }

  /** Whether the pointer is over a rail; leaving drops a peek whose time ran out. */
  hover(over: boolean): void {
    this.hovering = over;
    if (!over && this.state.peek?.expired) this.update({ peek: null });
  }

  /** The refusal signal: every folded rail peeks in full, and the document's rails flash the item. */
  signal(path: string, key: FlashKey): void {
    const t = this.now();
    this.update({ peek: { mode: 'all', t }, flash: { path, key, t } });
    this.armPeek(RAIL_PEEK_MS.all);
    if (this.flashTimer !== null) clearTimeout(this.flashTimer);
    this.flashTimer = setTimeout(() => {
      this.flashTimer = null;
      this.update({ flash: null });
    }, FLASH_CLEAR_MS);
  }

  /** Stops the timers (the window goes away). */
  dispose(): void {
    this.disarmPeek();
    if (this.flashTimer !== null) clearTimeout(this.flashTimer);
    this.flashTimer = null;
    this.listeners.clear();
  }

  private armPeek(ms: number): void {
    this.disarmPeek();
    this.peekTimer = setTimeout(() => {
      this.peekTimer = null;
      const peek = this.state.peek;
      if (!peek) return;
      this.update({ peek: this.hovering ? { ...peek, expired: true } : null });
    }, ms);
  }

  private disarmPeek(): void {
    if (this.peekTimer !== null) clearTimeout(this.peekTimer);
    this.peekTimer = null;
  }

  private update(change: Partial<RailSignalState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
