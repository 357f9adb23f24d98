import { tokenizeHtml } from './rawHtml';
import type { MdNode } from './tree';

/**
 * Where a run of top-level blocks may be cut into parts: never after raw HTML (a table's settings comment belongs to
 * the table after it), nor while an HTML tag opened in one block may still be closed in a later one (the raw HTML
 * stage pairs them across blocks). Blocks are given one by one, in order.
 */
export class CutPoints {
  private readonly open: string[] = [];
  private previous: MdNode | null = null;

  /** Whether a part may end after the blocks taken so far. */
  get endsHere(): boolean {
    return this.previous !== null && this.previous.type !== 'html' && this.open.length === 0;
  }

  /** Takes the next block; answers whether a part may end right before it. */
  next(block: MdNode): boolean {
    const allowed = this.endsHere;
    this.previous = block;
    if (block.type === 'html') {
      for (const token of tokenizeHtml(block.value ?? '')) {
        if (token.kind === 'open' && !token.void) this.open.push(token.name);
        else if (token.kind === 'close') {
          // A close tag ends the latest open tag of its name and every one opened after it.
          const at = this.open.lastIndexOf(token.name);
          if (at >= 0) this.open.length = at;
        }
      }
    }
    return allowed;
  }
}
