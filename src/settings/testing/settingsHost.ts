/** A settings window on the fake host: the store, its host and helpers the flow and dialog tests share. */
import { setBridge } from '../../common/bridge';
import { FakeHost } from '../../common/testing/configHost';
import { createSettingsStore, type SettingsStore } from '../settingsStore';

export interface SettingsFixture {
  host: FakeHost;
  store: SettingsStore;
  /** The stored settings.json as an object ({} when missing). */
  file(): Record<string, unknown>;
  /** Events the page sent, by name. */
  sent(event: string): unknown[];
  destroyed(): boolean;
}

/**
 * Builds the host with an optional `settings.json` and a started store.
 * @param text the file's text (default: none)
 */
export async function settingsFixture(text?: string, start = true): Promise<SettingsFixture> {
  const host = new FakeHost('settings');
  setBridge(host.bridge);
  if (text !== undefined) host.files.set('settings.json', text);
  host.bridge.handle('write_text_file', () => null);
  const store = createSettingsStore();
  if (start) await store.start();
  return {
    host,
    store,
    file: () => JSON.parse(host.files.get('settings.json') || '{}'),
    sent: (event) => host.bridge.emits.filter((e) => e.event === event).map((e) => e.payload),
    destroyed: () => host.bridge.currentWindow.state.destroyed,
  };
}
