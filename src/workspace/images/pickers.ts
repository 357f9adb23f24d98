/** The platform's open dialogs as the workspace's image features use them; a failed dialog counts as cancelled. */
import { bridge, type DialogFilter } from '../../common/bridge';

const paths = (chosen: unknown): string[] =>
  (Array.isArray(chosen) ? chosen : [chosen]).filter((p): p is string => typeof p === 'string' && p !== '');

/**
 * Asks for one folder.
 * @param start the folder the dialog opens at (ignored when empty)
 * @returns the chosen folder, or null
 */
export async function pickFolder(start: string): Promise<string | null> {
  try {
    const chosen = await bridge().openDialog({ directory: true, multiple: false, defaultPath: start || undefined });
    return paths(chosen)[0] ?? null;
  } catch {
    return null;
  }
}

/**
 * Asks for files.
 * @param filters each a name and its extensions
 * @param several (default: `false`) whether several files may be chosen
 * @returns with several the chosen paths (empty when cancelled); otherwise the chosen path or null
 */
export async function pickFiles(filters: DialogFilter[], several: true): Promise<string[]>;
export async function pickFiles(filters: DialogFilter[], several?: false): Promise<string | null>;
export async function pickFiles(filters: DialogFilter[], several = false): Promise<string[] | string | null> {
  let chosen: string[] = [];
  try {
    chosen = paths(await bridge().openDialog({ multiple: several, filters }));
  } catch {
    // cancelled
  }
  return several ? chosen : (chosen[0] ?? null);
}
