/**
 * The window's own start: main windows are created hidden, so the page shows and focuses its window, and only then
 * takes the launch files, which therefore join whatever layout the window already holds.
 */
import { currentWindow } from '../common/bridge';
import { openLaunchFiles, type Workspace } from './open';

/** Shows and focuses this window (failures ignored), then opens the launch files. */
export async function startWindow(ws: Workspace): Promise<void> {
  const win = currentWindow();
  await win.show().catch(() => undefined);
  await win.setFocus().catch(() => undefined);
  await openLaunchFiles(ws);
}
