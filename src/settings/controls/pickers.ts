/** The platform's open dialogs as the settings rows use them. */
import { bridge, type DialogFilter } from '../../common/bridge';

/**
 * Asks for one folder.
 * @param start the folder to start in (ignored when empty)
 * @returns the chosen path, or null when cancelled, failed or not a path
 */
export async function pickFolder(start: string): Promise<string | null> {
  try {
    const chosen = await bridge().openDialog({ directory: true, multiple: false, defaultPath: start || undefined });
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    return typeof path === 'string' && path !== '' ? path : null;
  } catch {
    return null;
  }
}

/**
 * Asks for files.
 * @returns the chosen paths (empty when cancelled or failed)
 */
export async function pickFiles(filters: DialogFilter[]): Promise<string[]> {
  try {
    const chosen = await bridge().openDialog({ multiple: true, filters });
    return Array.isArray(chosen) ? chosen.filter((p): p is string => typeof p === 'string' && p !== '') : [];
  } catch {
    return [];
  }
}
