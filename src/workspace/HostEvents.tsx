/**
 * The host's and the settings window's events a main window answers, one entry each. A new event adds an entry.
 */
import { applySettings } from '../common/apply';
import { parseSettings } from '../common/settings';
import type { SettingsStore } from '../common/useSettingsStore';
import { useHostEvent } from '../common/useHostEvent';
import { activateFile, openFiles } from './open/open';
import type { WindowStore } from './windowStore';

type Handler = (payload: unknown, store: WindowStore, prefs: SettingsStore) => void;

const HOST_EVENTS: readonly (readonly [event: string, handler: Handler])[] = [
  // The host shows a document this window holds.
  ['activate-file', (path, store) => activateFile(store, path)],
  // The settings window shades this page while it is open; its draft previews here until saved or cancelled.
  ['settings-opened', (_, store) => store.update(() => ({ settingsShade: true }))],
  [
    'settings-closed',
    (_, store, prefs) => {
      store.update(() => ({ settingsShade: false }));
      applySettings(prefs.settingsRef.current);
    },
  ],
  ['settings-preview', (draft) => applySettings(parseSettings(JSON.stringify(draft ?? {})))],
  ['settings-restore', (_, __, prefs) => applySettings(prefs.settingsRef.current)],
  // Files of a second start.
  [
    'open-files',
    (paths, store) => {
      if (Array.isArray(paths)) void openFiles(store, paths.filter((p): p is string => typeof p === 'string'));
    },
  ],
];

function HostEvent({ event, handler, store, prefs }: { event: string; handler: Handler; store: WindowStore; prefs: SettingsStore }) {
  useHostEvent<unknown>(event, (payload) => handler(payload, store, prefs));
  return null;
}

/** Listens to every event of the table while mounted. */
export function HostEvents({ store, prefs }: { store: WindowStore; prefs: SettingsStore }) {
  return HOST_EVENTS.map(([event, handler]) => <HostEvent key={event} event={event} handler={handler} store={store} prefs={prefs} />);
}
