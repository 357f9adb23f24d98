/** Images on the clipboard at a paste. */

/**
 * Reads an image from the system clipboard. WebKitGTK hands a paste event neither files nor item types for what
 * another program copied: such an image reaches the page only through the asynchronous clipboard, which must be
 * asked while the paste event is being handled (a paste that carries neither an image nor text).
 * @returns the first image found, or null (none, or the clipboard cannot be read)
 */
export async function readClipboardImage(): Promise<File | null> {
  try {
    for (const item of await navigator.clipboard.read()) {
      const type = item.types.find((t) => t.startsWith('image/'));
      if (type) return new File([await item.getType(type)], 'image', { type });
    }
  } catch {
    // no clipboard access: nothing to paste
  }
  return null;
}
