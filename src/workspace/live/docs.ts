/**
 * A renamed document's record in `documents.json` (zoom, picture folder...) follows it: at once in the window's
 * copy, and in the file through the window's configuration queue.
 */
import { configFiles } from '../../common/config';
import type { DocRecords, SettingsStore } from '../../common/useSettingsStore';

type DocStore = Pick<SettingsStore, 'docsRef' | 'adoptDocs' | 'mergeConfig' | 'pendingWrites'>;

export function moveDocRecord(store: DocStore, from: string, to: string): void {
  const docs = store.docsRef.current;
  if (!Object.hasOwn(docs, from)) return;
  const moved: Record<string, unknown> = { ...docs };
  moved[to] = moved[from];
  delete moved[from];
  store.adoptDocs(moved as DocRecords);
  void store
    .mergeConfig(configFiles.documents, (content) => {
      if (Object.hasOwn(content, from)) {
        content[to] = content[from];
        delete content[from];
      }
      return content;
    })
    .then((written) => {
      if (written && !store.pendingWrites.current[configFiles.documents]) store.adoptDocs(written as DocRecords);
    })
    .catch(() => undefined);
}
