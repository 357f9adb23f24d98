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

  /** @param unclosed for blocks known to their end: the open tags no later tag closes (see `unclosedTags`) */
  constructor(private readonly unclosed?: ReadonlyMap<MdNode, ReadonlySet<number>>) {}

  /** Whether a part may end after the blocks taken so far. */
  get endsHere(): boolean {
    return this.previous !== null && this.previous.type !== 'html' && this.open.length === 0;
  }

  /** Takes the next block; answers whether a part may end right before it. */
  next(block: MdNode): boolean {
    const allowed = this.endsHere;
    this.previous = block;
    if (block.type === 'html') {
      const unclosed = this.unclosed?.get(block);
      for (const [i, token] of tokenizeHtml(block.value ?? '').entries()) {
        if (token.kind === 'open' && !token.void && !unclosed?.has(i)) this.open.push(token.name);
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

/**
 * The open tags of a run of top-level blocks that no later close tag of their name follows, by block and index among
 * the block's tokens (`after`: the text after the blocks, where any close tag counts). The raw HTML stage pairs a tag only with a close tag after it, so such a tag holds no part
 * together: an image or paragraph tag left open near a long document's start no longer keeps the rest in one part.
 */
export function unclosedTags(blocks: readonly MdNode[], after = ''): Map<MdNode, Set<number>> {
  const unclosed = new Map<MdNode, Set<number>>();
  const closedLater = new Set<string>();
  // Names closed in the text after the blocks: any close tag there counts, wherever it stands. Read once, when
  // a tag is left open.
  let namesAfter: Set<string> | null = null;
  const closedAfter = (name: string) => (namesAfter ??= closeTagNames(after)).has(name);
  for (let b = blocks.length - 1; b >= 0; b--) {
    const block = blocks[b];
    if (block.type !== 'html') continue;
    const tokens = tokenizeHtml(block.value ?? '');
    for (let i = tokens.length - 1; i >= 0; i--) {
      const token = tokens[i];
      if (token.kind === 'close') closedLater.add(token.name);
      else if (token.kind === 'open' && !token.void && !closedLater.has(token.name)) {
        if (after && closedAfter(token.name)) {
          closedLater.add(token.name);
          continue;
        }
        let set = unclosed.get(block);
        if (!set) unclosed.set(block, (set = new Set()));
        set.add(i);
      }
    }
  }
  return unclosed;
}

/** The names of the close tags in a text, lower case: a "</" and a name, then white space or ">". */
function closeTagNames(text: string): Set<string> {
  const names = new Set<string>();
  const name = /[A-Za-z][A-Za-z0-9-]*(?=[\s>])/y;
  for (let at = text.indexOf('</'); at !== -1; at = text.indexOf('</', at + 2)) {
    name.lastIndex = at + 2;
    const m = name.exec(text);
    if (m) names.add(m[0].toLowerCase());
  }
  return names;
}
