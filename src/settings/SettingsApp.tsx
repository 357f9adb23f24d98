import { useEffect, useState, useSyncExternalStore } from 'react';
import { SettingsDialog } from './SettingsDialog';
import type { SettingsStore } from './settingsStore';

/** Keeps the browser's menu away except in text fields, where copy and paste live. */
function onContextMenu(e: MouseEvent): void {
  const target = e.target instanceof Element ? e.target : null;
  if (!target?.closest('input, textarea')) e.preventDefault();
}

export interface SettingsAppProps {
  store: SettingsStore;
  /** The URL fragment without "#" (default: the page's own). */
  initialCategory?: string;
  userAgent?: string;
}

/** The page root: nothing until `settings.json` was read, then the dialog. */
export function SettingsApp({ store, initialCategory, userAgent }: SettingsAppProps) {
  const state = useSyncExternalStore(store.subscribe, store.get);
  const [fragment] = useState(() => initialCategory ?? location.hash.replace(/^#/, ''));
  useEffect(() => {
    void store.start();
    document.addEventListener('contextmenu', onContextMenu);
    return () => document.removeEventListener('contextmenu', onContextMenu);
  }, [store]);
  if (!state.saved) return null;
  return <SettingsDialog store={store} initialCategory={fragment} userAgent={userAgent} />;
}
