/**
 * Notices: short timed messages stacked in the window's bottom-right corner, and the notice bar, the one-line
 * standing offer (error report, update, agent skill) at the top right of the right-most view.
 *
 * Any part of the page posts a notice through `showNotice`; the window's root mounts `useNotices`, which is the
 * receiver while mounted. Posts before that are dropped.
 */
import { useCallback, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { ChevronRight, X } from 'lucide-react';
import { clsx } from 'clsx';

export type NoticeKind = 'done' | 'info' | 'action';

/** Base display time per kind; an absent or unknown kind counts as "info". */
export const NOTICE_BASE_MS: Readonly<Record<NoticeKind, number>> = { done: 3_000, info: 6_000, action: 10_000 };
/** No notice stays longer. */
export const NOTICE_MAX_MS = 10_000;
/** Fade-out of a leaving notice or notice bar (style variable `--notice-fade`). */
export const NOTICE_FADE_MS = 350;

/** One notice in the stack. */
export interface Notice {
  key: string;
  text: string;
  sub?: string;
  /** Timed: counts down, can be held; the window's missing-file notices are not. */
  temp: boolean;
  /** Display time in ms (timed notices). */
  ms?: number;
  urgent: boolean;
  leaving?: boolean;
}

/** What a bar owner hands to the view. */
export interface NoticeBarSpec {
  icon: ReactNode;
  text: string;
  /** Absent: the bar is not clickable. */
  onClick?: () => void;
  /** The bar is fading out. */
  leaving?: boolean;
  /** "close": an x at the end; "none": no mark; absent: a chevron. */
  end?: 'close' | 'none';
}

const kindOf = (kind: unknown): NoticeKind =>
  kind === 'done' || kind === 'action' || kind === 'info' ? kind : 'info';

/**
 * How long a notice stays: its kind's base time, longer for long texts, never above 10 s.
 * @param text the first line
 * @param sub the second line (absent counts 0)
 * @param kind "done", "info" or "action" (default: "info")
 * @returns milliseconds
 */
export function noticeDuration(text: string, sub?: string | null, kind?: string | null): number {
  const base = NOTICE_BASE_MS[kindOf(kind)];
  return Math.min(NOTICE_MAX_MS, Math.max(base, 1_000 + 100 * (text.length + (sub?.length ?? 0))));
}

type Receiver = (text: string, sub?: string | null, kind?: string | null) => void;
let receiver: Receiver | null = null;

/**
 * Posts a notice in this window. Does nothing while no notice stack is mounted.
 * @param text already translated first line
 * @param sub second line (optional)
 * @param kind "done" for completed actions, "action" for failures that need the user, else "info" (default)
 */
export function showNotice(text: string, sub?: string | null, kind?: NoticeKind | null): void {
  receiver?.(text, sub, kind);
}

type TimerEntry = { timer: ReturnType<typeof setTimeout>; end: number } | { remaining: number };

export interface NoticesApi {
  notices: Notice[];
  pushNotice: Receiver;
  /** Pointer over a timed notice: its countdown stops, keeping the time left. */
  holdNotice: (key: string) => void;
  /** Pointer away: the countdown goes on with the time left. */
  releaseNotice: (key: string) => void;
}

let serial = 0;
const newKey = () => `n${Date.now()}-${Math.random().toString(36).slice(2)}${++serial}`;

/** The window's notice list; while mounted its `pushNotice` receives `showNotice`. */
export function useNotices(): NoticesApi {
  const [notices, setNotices] = useState<Notice[]>([]);
  const timers = useRef(new Map<string, TimerEntry>());
  const fades = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const drop = useCallback((key: string) => {
    const entry = timers.current.get(key);
    if (entry && 'timer' in entry) clearTimeout(entry.timer);
    timers.current.delete(key);
    const fade = fades.current.get(key);
    if (fade !== undefined) clearTimeout(fade);
    fades.current.delete(key);
  }, []);

  const start = useCallback((key: string, ms: number) => {
    const timer = setTimeout(() => {
      timers.current.delete(key);
      setNotices((list) => list.map((n) => (n.key === key ? { ...n, leaving: true } : n)));
      fades.current.set(
        key,
        setTimeout(() => {
          fades.current.delete(key);
          setNotices((list) => list.filter((n) => n.key !== key));
        }, NOTICE_FADE_MS),
      );
    }, ms);
    timers.current.set(key, { timer, end: Date.now() + ms });
  }, []);

  const pushNotice = useCallback<Receiver>(
    (text, sub, kind) => {
      const ms = noticeDuration(text, sub, kind);
      const subText = sub ?? undefined;
      const notice: Notice = { key: newKey(), text, sub: subText, temp: true, ms, urgent: kindOf(kind) === 'action' };
      setNotices((list) => {
        const same = list.filter((n) => n.text === text && (n.sub ?? undefined) === subText);
        for (const n of same) drop(n.key);
        return [...list.filter((n) => !same.includes(n)), notice];
      });
      start(notice.key, ms);
    },
    [drop, start],
  );

  const holdNotice = useCallback((key: string) => {
    const entry = timers.current.get(key);
    if (!entry || !('timer' in entry)) return;
    clearTimeout(entry.timer);
    timers.current.set(key, { remaining: Math.max(0, entry.end - Date.now()) });
  }, []);

  const releaseNotice = useCallback(
    (key: string) => {
      const entry = timers.current.get(key);
      if (!entry || 'timer' in entry) return;
      start(key, entry.remaining);
    },
    [start],
  );

  useEffect(() => {
    receiver = pushNotice;
    const allTimers = timers.current;
    const allFades = fades.current;
    return () => {
      if (receiver === pushNotice) receiver = null;
      for (const entry of allTimers.values()) if ('timer' in entry) clearTimeout(entry.timer);
      for (const fade of allFades.values()) clearTimeout(fade);
      allTimers.clear();
      allFades.clear();
    };
  }, [pushNotice]);

  return { notices, pushNotice, holdNotice, releaseNotice };
}

export interface NoticeStackProps {
  messages: readonly Notice[];
  onHold: (key: string) => void;
  onRelease: (key: string) => void;
  /** Placement (default: 12 px from the bottom). */
  className?: string;
}

/** The corner stack: nothing when empty. */
export function NoticeStack({ messages, onHold, onRelease, className = 'bottom-3' }: NoticeStackProps) {
  if (messages.length === 0) return null;
  return (
    <div
      data-msg-area=""
      className={clsx('pointer-events-none fixed right-3 z-40 flex w-[400px] max-w-[60vw] flex-col gap-2', className)}
      style={{ '--notice-fade': `${NOTICE_FADE_MS}ms` } as CSSProperties}
    >
      {messages.map((n) => (
        <div
          key={n.key}
          className="notice pointer-events-auto relative overflow-hidden"
          role={n.urgent ? 'alert' : 'status'}
          data-ext-notice=""
          data-leaving={n.leaving ? '' : undefined}
          data-urgent={n.urgent ? '' : undefined}
          onPointerEnter={n.temp ? () => onHold(n.key) : undefined}
          onPointerLeave={n.temp ? () => onRelease(n.key) : undefined}
        >
          <div className="notice-t">{n.text}</div>
          {n.sub ? <div className="notice-s">{n.sub}</div> : null}
          {n.temp ? <div className="notice-bar" style={{ animationDuration: `${n.ms}ms` }} /> : null}
        </div>
      ))}
    </div>
  );
}

export interface NoticeBarProps extends NoticeBarSpec {
  style?: CSSProperties;
}

/** The notice bar button; its owner places it with `style`. */
export function NoticeBar({ icon, text, onClick, leaving, end, style }: NoticeBarProps) {
  return (
    <button
      type="button"
      className="nbar"
      data-notice-bar=""
      data-leaving={leaving ? '' : undefined}
      data-still={onClick ? undefined : ''}
      style={{ '--notice-fade': `${NOTICE_FADE_MS}ms`, ...style } as CSSProperties}
      onClick={onClick}
    >
      {icon}
      <span className="min-w-0 flex-1 truncate text-left">{text}</span>
      {end === 'none' ? null : end === 'close' ? <X className="nbar-ch" /> : <ChevronRight className="nbar-ch" />}
    </button>
  );
}
