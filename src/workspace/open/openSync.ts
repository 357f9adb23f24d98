/**
 * The open-file report: keeps the host's list of this window's open files current. The host answers `file_owner`
 * from these lists and watches the folders of all open files for renames.
 */
import { useEffect } from 'react';
import { invoke } from '../../common/bridge';
import { openPaths, type View } from '../model';

/** The report's key: every tab's path, views in order and tabs in order, joined by line feeds. */
export const openFilesKey = (views: readonly View[]): string => openPaths(views).join('\n');

/**
 * Sends `set_open_files` at mount (an empty window sends an empty list) and whenever the set or order of open paths
 * changes; failures are ignored.
 */
export function useOpenFilesSync(views: readonly View[]): void {
  const key = openFilesKey(views);
  useEffect(() => {
    const paths = key.split('\n').filter((p) => p !== '');
    invoke('set_open_files', { paths }).catch(() => undefined);
  }, [key]);
}
