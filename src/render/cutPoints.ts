import { VFile } from 'vfile';
import { remarkRawImages } from './images';
import { runSteps } from './pieces';
import { htmlRunPairs, tokenizeHtml, type TokenCache } from './rawHtml';
import { lastAtMost, type MdNode } from './tree';

/**
 * Where a run of top-level blocks may be cut into parts: never after raw HTML (a table's settings comment belongs to
 * the table after it), nor while an HTML tag opened in one block may still be closed in a later one (the raw HTML
 * stage pairs them across blocks). Blocks are given one by one, in order.
 */
export class CutPoints {
  private readonly open: string[] = [];
  private previous: MdNode | null = null;

  /**
   * @param unclosed for blocks known to their end: the open tags no later tag closes (see `unclosedTags`)
   * @param held for blocks known to their end: the blocks no part may start at (see `heldBlocks`); then tags are
   *   not followed here
   */
  constructor(
    private readonly unclosed?: ReadonlyMap<MdNode, ReadonlySet<number>>,
    private readonly held?: ReadonlySet<MdNode>,
    private readonly lastClose?: ReadonlyMap<string, number>,
  ) {}

  /**
   * For blocks that come one by one from a text known whole (`lastCloseTags`): a tag opened in a block after the last
   * close tag of its name in the text holds nothing, as `unclosedTags` finds knowing the later blocks.
   */
  static inText(text: string): CutPoints {
    return new CutPoints(undefined, undefined, lastCloseTags(text));
  }

  /**
   * For blocks known to their end: the raw HTML stage's own pairing (`heldBlocks`), or the tags followed one by one
   * knowing the later blocks (`unclosedTags`) where a block has no source range.
   */
  static known(blocks: readonly MdNode[], source: string): CutPoints {
    return runSteps(CutPoints.knownSteps(blocks, source));
  }

  /** `known` in steps: it pauses between the passes of the pairing (a long document's take some 100 ms in all). */
  static *knownSteps(blocks: readonly MdNode[], source: string): Generator<void, CutPoints> {
    const held = yield* heldBlocks(blocks, source);
    return held ? new CutPoints(undefined, held) : new CutPoints(unclosedTags(blocks));
  }

  /** Whether no close tag of the name comes after the block in the text. */
  private closedNever(block: MdNode, name: string): boolean {
    const end = block.position?.end.offset;
    return this.lastClose !== undefined && end !== undefined && (this.lastClose.get(name) ?? -1) < end;
  }

  /** Whether a part may end after the blocks taken so far. */
  get endsHere(): boolean {
    return this.previous !== null && this.previous.type !== 'html' && this.open.length === 0;
  }

  /** Takes the next block; answers whether a part may end right before it. */
  next(block: MdNode): boolean {
    const allowed = this.endsHere && !this.held?.has(block);
    this.previous = block;
    if (block.type === 'html' && !this.held) {
      const unclosed = this.unclosed?.get(block);
      for (const [i, token] of tokenizeHtml(block.value ?? '').entries()) {
        if (token.kind === 'open' && !token.void && !unclosed?.has(i) && !this.closedNever(block, token.name)) this.open.push(token.name);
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
 * the block's tokens (`after`: the text after the blocks, where any close tag counts). The raw HTML stage pairs a tag
 * only with a close tag after it, so such a tag holds no part together: an image tag left open near a long
 * document's start no longer keeps the rest in one part.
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
  return new Set(lastCloseTags(text).keys());
}

/** Where the last close tag of each name in a text starts, by name in lower case (see `closeTagNames`). */
export function lastCloseTags(text: string): Map<string, number> {
  const last = new Map<string, number>();
  const name = /[A-Za-z][A-Za-z0-9-]*(?=[\s>])/y;
  for (let at = text.indexOf('</'); at !== -1; at = text.indexOf('</', at + 2)) {
    name.lastIndex = at + 2;
    const m = name.exec(text);
    if (m) last.set(m[0].toLowerCase(), at);
  }
  return last;
}

/**
 * For a document's top-level blocks known to their end: the blocks no part may start at, found by running the raw
 * HTML stage's own pairing over their raw HTML (after its image stage, on copies, each stretch of other blocks
 * standing in as an empty place). A block is held when a tag before it pairs with one at or after it in any pass of
 * that stage (each pass refuses the blocks whose tags pair with nothing and pairs again), or a node of the image
 * stage spans blocks.
 * Unlike following tags one by one, a tag that ends up paired with nothing holds nothing. Pauses after the image
 * stage and between the passes of the pairing.
 * @returns null where a block has no source range (then tags are followed one by one)
 */
function* heldBlocks(blocks: readonly MdNode[], source: string): Generator<void, Set<MdNode> | null> {
  const starts: number[] = [];
  for (const block of blocks) {
    const start = block.position?.start.offset;
    if (start === undefined || block.position?.end.offset === undefined) return null;
    starts.push(start);
  }
  if (!blocks.some((block) => block.type === 'html')) return new Set();
  // The blocks of a long document number a hundred thousand: each pass over them is a step.
  yield;
  const held = new Set<MdNode>();
  // From the block a tag's node starts in (the last that starts at or before it) to the one its last character is in.
  const hold = (from: MdNode, to: MdNode) => {
    const first = lastAtMost(starts, from.position!.start.offset!);
    const last = lastAtMost(starts, Math.max(to.position!.start.offset!, to.position!.end.offset! - 1));
    for (let i = first + 1; i <= last; i++) held.add(blocks[i]);
  };
  // Each stretch of other blocks is one place: it only parts raw HTML blocks.
  const children: MdNode[] = [];
  for (const block of blocks) {
    if (block.type === 'html') children.push({ ...block });
    else if (children[children.length - 1]?.type !== 'place') children.push({ type: 'place' });
  }
  yield;
  const root: MdNode = { type: 'root', children };
  remarkRawImages()(root, new VFile({ value: source }));
  for (const node of root.children!) if (node.type !== 'place' && node.position) hold(node, node);
  yield;
  const refused = new Set<MdNode>();
  const cache: TokenCache = new Map();
  for (;;) {
    const result = htmlRunPairs(root.children!, refused, cache);
    for (const [open, close] of result.pairs) {
      if (!open.position || !close.position) return null;
      if (open !== close) hold(open, close);
    }
    if (result.refused.length === 0) return held;
    for (const node of result.refused) refused.add(node);
    yield;
  }
}
