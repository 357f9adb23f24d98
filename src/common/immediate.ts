/**
 * A `setImmediate` for the pages, installed before React loads: React's scheduler takes it over a `MessageChannel`.
 * In the web view a channel's message travels through another process and waits for the page's thread twice on the
 * way, so under start-up load a render React schedules started up to 200 ms late. A message the window posts to
 * itself stays in the page: one task, queued behind the tasks already waiting.
 */

type Callback = (...args: unknown[]) => void;

/** Installs the function on the window unless it has one; answers whether it did. */
export function installImmediate(win: Window = window): boolean {
  if (typeof (win as { setImmediate?: unknown }).setImmediate === 'function') return false;
  if (typeof win.postMessage !== 'function' || typeof win.addEventListener !== 'function') return false;
  // A key no one else knows tells these messages from any other the page receives; they go no further than here.
  const key = `immediate:${Math.random().toString(36).slice(2)}`;
  const waiting = new Map<number, () => void>();
  let nextId = 1;
  win.addEventListener(
    'message',
    (event: MessageEvent) => {
      if (typeof event.data !== 'string' || !event.data.startsWith(`${key}:`)) return;
      event.stopImmediatePropagation();
      const id = Number(event.data.slice(key.length + 1));
      const run = waiting.get(id);
      waiting.delete(id);
      run?.();
    },
    true,
  );
  const setImmediate = (callback: Callback, ...args: unknown[]): number => {
    const id = nextId++;
    waiting.set(id, () => callback(...args));
    win.postMessage(`${key}:${id}`, '*');
    return id;
  };
  const clearImmediate = (id: number): void => {
    waiting.delete(id);
  };
  Object.assign(win, { setImmediate, clearImmediate });
  return true;
}

if (typeof window !== 'undefined') installImmediate();
