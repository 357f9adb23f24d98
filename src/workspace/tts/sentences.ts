/**
 * The rendered document as sentences to read aloud: which elements are read, their own text, and the cut into
 * sentences, each with the DOM ranges that cover it (for the highlight, which never changes the document).
 */

/** The blocks that are read. */
export const READABLE = 'h1,h2,h3,h4,h5,h6,p,li,th,td';

/** Elements never read, with everything inside: code, footnotes, the document's own controls. */
export const SKIPPED = 'pre, [data-footnotes], [data-footnote-ref], [data-fnref], [data-ui]';

/** A link whose whole text is an address is not read out character by character. */
const BARE_ADDRESS = /^\s*(https?:\/\/|www\.)\S+\s*$/i;

/** Sentence ends: a run closed by stops, closing quotes or brackets and white space, or a last run without one. */
const SENTENCE_RE = /[^。！？.!?]*[。！？.!?]+["」』)]*\s*|[^。！？.!?]+$/g;

export interface Sentence {
  /** The readable element the sentence belongs to. */
  block: Element;
  heading: boolean;
  /** The sentence text, trimmed. */
  text: string;
  /** One range per text node the sentence touches, together covering its (untrimmed) segment. */
  ranges: Range[];
}

type SentenceSegmenter = { segment: (text: string) => Iterable<{ index: number; segment: string }> };

const segmenters = new Map<string, SentenceSegmenter | null>();

/** A sentence segmenter for the language (the default locale when it is empty or not accepted), or null without one. */
function segmenterFor(language: string): SentenceSegmenter | null {
  const Segmenter = (Intl as { Segmenter?: new (lang?: string, o?: object) => SentenceSegmenter }).Segmenter;
  if (typeof Segmenter !== 'function') return null;
  const cached = segmenters.get(language);
  if (cached !== undefined) return cached;
  let made: SentenceSegmenter;
  try {
    made = new Segmenter(language || undefined, { granularity: 'sentence' });
  } catch {
    made = new Segmenter(undefined, { granularity: 'sentence' });
  }
  segmenters.set(language, made);
  return made;
}

/**
 * Cuts a text into sentences.
 * @param language a language tag for the segmenter; empty for the default locale
 * @returns [start, end) segments in order, together covering the text
 */
export function splitSentences(text: string, language: string): [number, number][] {
  const segmenter = segmenterFor(language);
  if (segmenter) {
    const out: [number, number][] = [];
    for (const s of segmenter.segment(text)) out.push([s.index, s.index + s.segment.length]);
    return out;
  }
  const out: [number, number][] = [];
  SENTENCE_RE.lastIndex = 0;
  for (let m = SENTENCE_RE.exec(text); m && m[0].length > 0; m = SENTENCE_RE.exec(text)) {
    out.push([m.index, m.index + m[0].length]);
  }
  if (out.length === 0) out.push([0, text.length]);
  return out;
}

/** The text nodes a block reads as its own, with where each starts in the joined text. */
function ownText(block: Element): { nodes: Text[]; starts: number[]; text: string } {
  const doc = block.ownerDocument;
  const walker = doc.createTreeWalker(block, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      if (node.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
      const el = node as Element;
      // A nested block is read on its own; skipped parts and bare addresses not at all.
      if (el.matches(SKIPPED) || el.matches(READABLE)) return NodeFilter.FILTER_REJECT;
      if (el.tagName === 'A' && BARE_ADDRESS.test(el.textContent ?? '')) return NodeFilter.FILTER_REJECT;
      return NodeFilter.FILTER_SKIP;
    },
  });
  const nodes: Text[] = [];
  const starts: number[] = [];
  let text = '';
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push(n as Text);
    starts.push(text.length);
    text += (n as Text).data;
  }
  return { nodes, starts, text };
}

/** Whether an element is laid out (an element of a collapsed section or a hidden one is not). */
const rendered = (el: Element): boolean => el.getClientRects().length > 0;

/**
 * The sentences of a rendered document in reading order.
 * @param root the document's `.doc` element (or any element holding readable blocks)
 * @param language the language for the sentence cut
 */
export function sentencesOf(root: Element, language: string): Sentence[] {
  const out: Sentence[] = [];
  for (const block of root.querySelectorAll(READABLE)) {
    if (block.closest(SKIPPED) || !rendered(block)) continue;
    const { nodes, starts, text } = ownText(block);
    if (!text.trim()) continue;
    const heading = /^H[1-6]$/.test(block.tagName);
    let first = 0;
    for (const [a, b] of splitSentences(text, language)) {
      const trimmed = text.slice(a, b).trim();
      if (!trimmed) continue;
      const ranges: Range[] = [];
      while (first < nodes.length && starts[first] + nodes[first].data.length <= a) first++;
      for (let k = first; k < nodes.length && starts[k] < b; k++) {
        const from = Math.max(a, starts[k]) - starts[k];
        const to = Math.min(b, starts[k] + nodes[k].data.length) - starts[k];
        if (to <= from) continue;
        const range = block.ownerDocument.createRange();
        range.setStart(nodes[k], from);
        range.setEnd(nodes[k], to);
        ranges.push(range);
      }
      out.push({ block, heading, text: trimmed, ranges });
    }
  }
  return out;
}
