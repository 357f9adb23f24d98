/**
 * Images in documents: raw img tags become image nodes, destinations are kept as written, and page-wide caches
 * remember which candidate path of an image failed or loaded.
 */
import type { Processor } from 'unified';
import type { VFile } from 'vfile';
import { translate } from '../common/i18n';
import { resolveLinkCandidates } from '../common/paths';
import { remarkKeepRawDestination } from './parse';
import { tokenizeHtml } from './rawHtml';
import { inlineParentTypes, propsOf, setProp, sourceOf, sourcePoints, type ImageBlockPiece, type MdNode } from './tree';

const imgTagPattern = /<img[\s/>]/i;
const linkOpenPattern = /^<a[\s>]/i;
const linkClosePattern = /^<\/a\s*>$/i;
/** A raw HTML node that is exactly one img tag. */
export const singleImageTag = /^\s*<img[^<>]*>\s*$/i;

/** An image taken from raw HTML, before it becomes a node. */
interface HtmlImage {
  src: string;
  alt: string;
  title: string | null;
  width: string | null;
  height: string | null;
  href: string | null;
}

/**
 * The images of some raw HTML, in document order, read with the page's inert HTML parser (nothing loads or runs).
 * @returns img elements with a non-empty src; `href` is that of an enclosing a with an href
 */
export function htmlImages(html: string): HtmlImage[] {
  return readImages(html).filter((img) => img !== null);
}

/** Every img element of some raw HTML, in document order: null for one without src. */
function readImages(html: string): (HtmlImage | null)[] {
  if (typeof DOMParser === 'undefined') return [];
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const found: (HtmlImage | null)[] = [];
  for (const img of Array.from(doc.querySelectorAll('img'))) {
    const src = img.getAttribute('src');
    if (!src) {
      found.push(null);
      continue;
    }
    found.push({
      src,
      alt: img.getAttribute('alt') ?? '',
      title: img.getAttribute('title'),
      width: img.getAttribute('width'),
      height: img.getAttribute('height'),
      href: img.closest('a[href]')?.getAttribute('href') ?? null,
    });
  }
  return found;
}

/**
 * Image nodes of a raw HTML node; everything else in it is dropped.
 * @param node the raw HTML node
 * @param fixed whether the images cannot be edited in place (not a lone img tag)
 */
export function imagesFromHtml(node: MdNode, fixed: boolean): MdNode[] {
  return htmlImages(node.value ?? '').map((img) => {
    const image = imageNode(img, node.position, fixed);
    if (img.href === null) return image;
    return { type: 'link', url: img.href, title: null, children: [image], position: node.position };
  });
}

/** The image node of a raw img. */
function imageNode(img: HtmlImage, position: MdNode['position'], fixed: boolean): MdNode {
  const image: MdNode = { type: 'image', url: img.src, alt: img.alt, title: img.title, position };
  if (img.width !== null) setProp(image, 'width', img.width);
  if (img.height !== null) setProp(image, 'height', img.height);
  if (fixed || img.href !== null) setProp(image, 'dataImgFixed', 'html');
  return image;
}

function firstHref(html: string): string | null {
  if (typeof DOMParser === 'undefined') return null;
  const doc = new DOMParser().parseFromString(html + '</a>', 'text/html');
  return doc.querySelector('a[href]')?.getAttribute('href') ?? null;
}

const isBlankText = (node: MdNode) => node.type === 'text' && (node.value ?? '').trim() === '';

/**
 * A block-level raw HTML node whose text shows more than its images, cut at its img tags: the images (each in a
 * paragraph of its own, marked `imageRun`) and the raw HTML between them (marked `imageBlock`), for the whitelist
 * to keep or show as text as it would without the images. Null when nothing but the images would show.
 */
function cutAtImages(node: MdNode, source: string): MdNode[] | null {
  const text = node.value ?? '';
  const tokens = tokenizeHtml(text);
  const shows = tokens.some((token) => token.kind === 'text' && token.value.trim() !== '');
  if (!shows) return null;
  const tags = tokens.filter((token) => token.kind === 'open' && token.name === 'img') as { at: number; raw: string }[];
  // One read of all the tags: each is a whole img element of its own.
  const read = readImages(tags.map((tag) => tag.raw).join(''));
  const images: { at: number; end: number; image: MdNode }[] = [];
  tags.forEach((tag, i) => {
    const img = read[i];
    if (img) images.push({ at: tag.at, end: tag.at + tag.raw.length, image: imageNode(img, undefined, true) });
  });
  if (images.length === 0) return null;
  const points = sourcePoints(node, source);
  const positionOf = (from: number, to: number) => {
    const start = points(from);
    const end = points(to);
    return start && end ? { start, end } : node.position;
  };
  const out: MdNode[] = [];
  const piece = (from: number, to: number) => {
    if (to <= from) return;
    const data: { imageBlock: ImageBlockPiece } = { imageBlock: { block: node, from } };
    out.push({ type: 'html', value: text.slice(from, to), position: positionOf(from, to), data });
  };
  let at = 0;
  for (const { at: from, end, image } of images) {
    piece(at, from);
    image.position = positionOf(from, end);
    out.push({ type: 'paragraph', children: [image], position: image.position, data: { imageRun: true } });
    at = end;
  }
  piece(at, text.length);
  return out;
}

/** Pipeline stage: img tags in raw HTML become image nodes (inside links where a raw a wraps them). */
export function remarkRawImages() {
  return (tree: MdNode, file: VFile): void => {
    const source = String(file.value ?? '');
    const pending: MdNode[] = [tree];
    while (pending.length) {
      const parent = pending.pop()!;
      const children = parent.children!;
      const inline = inlineParentTypes.has(parent.type);
      for (let i = 0; i < children.length; i++) {
        const node = children[i];
        if (node.type !== 'html') {
          if (node.children) pending.push(node);
          continue;
        }
        const text = node.value ?? '';
        const holdsImage = imgTagPattern.test(text);
        if (!holdsImage && linkOpenPattern.test(text)) {
          const link = linkedImages(children, i);
          if (link) children.splice(i, link.count, link.node);
          continue;
        }
        if (!holdsImage) continue;
        const cut = inline ? null : cutAtImages(node, source);
        if (cut) {
          children.splice(i, 1, ...cut);
          i += cut.length - 1;
          continue;
        }
        const images = imagesFromHtml(node, !singleImageTag.test(text));
        if (images.length === 0) continue;
        if (inline) {
          children.splice(i, 1, ...images);
          i += images.length - 1;
        } else {
          children[i] = { type: 'paragraph', children: images, position: node.position };
        }
      }
    }
  };
}

/** A raw a open tag, images in the following raw HTML nodes and a raw a close tag: one link holding the images. */
function linkedImages(children: MdNode[], at: number): { node: MdNode; count: number } | null {
  const open = children[at];
  const href = firstHref(open.value ?? '');
  const images: MdNode[] = [];
  let j = at + 1;
  for (; j < children.length; j++) {
    const next = children[j];
    if (isBlankText(next)) continue;
    if (next.type === 'html' && imgTagPattern.test(next.value ?? '')) {
      images.push(...imagesFromHtml(next, true));
      continue;
    }
    break;
  }
  const close = children[j];
  if (href === null || images.length === 0 || !close || close.type !== 'html') return null;
  if (!linkClosePattern.test((close.value ?? '').trim())) return null;
  const position = open.position && close.position ? { start: open.position.start, end: close.position.end } : undefined;
  return { node: { type: 'link', url: href, title: null, children: images, position }, count: j - at + 1 };
}

/** Pipeline stage: image references become images, and every image records its destination as written. */
export function remarkImageSources(this: Processor) {
  remarkKeepRawDestination.call(this);
  return (tree: MdNode, file: VFile): void => {
    const source = String(file.value ?? '');
    const definitions = new Map<string, MdNode>();
    const all: MdNode[] = [];
    const pending: MdNode[] = [tree];
    while (pending.length) {
      const node = pending.pop()!;
      all.push(node);
      if (node.children) for (let i = node.children.length - 1; i >= 0; i--) pending.push(node.children[i]);
    }
    for (const node of all) {
      if (node.type === 'definition' && !definitions.has(node.identifier as string)) definitions.set(node.identifier as string, node);
    }
    for (const node of all) {
      if (node.type === 'imageReference') {
        const def = definitions.get(node.identifier as string);
        if (!def) continue;
        const raw = def.data?.rawUrl as string | undefined;
        const refSource = sourceOf(node, source);
        const keep = { position: node.position, alt: node.alt };
        for (const key of Object.keys(node)) delete node[key];
        Object.assign(node, { type: 'image', url: def.url, title: def.title ?? null, ...keep });
        if (raw !== undefined) setProp(node, 'dataRawSrc', raw);
        setProp(node, 'dataMdSrc', raw ?? (def.url as string));
        if (refSource !== undefined) setProp(node, 'dataRefSrc', refSource);
      } else if (node.type === 'image' && propsOf(node).dataMdSrc === undefined) {
        setProp(node, 'dataMdSrc', (propsOf(node).dataRawSrc as string | undefined) ?? (node.url as string));
      }
    }
  };
}

/** How many candidates of an image failed, by image key (document path, NUL, raw destination). */
export const imageFailures = new Map<string, number>();
/** Image keys that loaded at least once. */
export const imageLoaded = new Set<string>();
const CACHE_LIMIT = 200;

/** The cache key of an image of a document. */
export function imageKey(docPath: string | null | undefined, rawSrc: string): string {
  return `${docPath ?? ''}\u0000${rawSrc}`;
}

/** Records a failed candidate (the index of the next one to try); the oldest entry goes when the cache is full. */
export function recordImageFailure(key: string, next: number): void {
  imageFailures.delete(key);
  if (imageFailures.size >= CACHE_LIMIT) imageFailures.delete(imageFailures.keys().next().value!);
  imageFailures.set(key, next);
}

/** Records that an image loaded; the oldest entry goes when the cache is full. */
export function recordImageLoaded(key: string): void {
  if (imageLoaded.has(key)) return;
  if (imageLoaded.size >= CACHE_LIMIT) imageLoaded.delete(imageLoaded.values().next().value!);
  imageLoaded.add(key);
}

/** Empties the image caches, so every image is tried afresh (an engine empties its other caches with them). */
export function clearImageCaches(): void {
  imageFailures.clear();
  imageLoaded.clear();
}

/** Re-keys the image-cache entries of a document under its new path (the document was renamed). */
export function moveImageCaches(oldPath: string, newPath: string): void {
  const prefix = `${oldPath}\u0000`;
  const rekey = (key: string) => `${newPath}\u0000${key.slice(prefix.length)}`;
  for (const [key, value] of [...imageFailures]) {
    if (!key.startsWith(prefix)) continue;
    imageFailures.delete(key);
    imageFailures.set(rekey(key), value);
  }
  for (const key of [...imageLoaded]) {
    if (!key.startsWith(prefix)) continue;
    imageLoaded.delete(key);
    imageLoaded.add(rekey(key));
  }
}

/** The workspace's name for re-keying. */
export const moveImageCacheEntries = moveImageCaches;

/**
 * Why an image is missing, lines joined by line feeds.
 * @param src the parsed destination
 * @param rawSrc the raw destination when recorded
 * @param docPath the shown document's path, or null
 */
export function imageErrorText(src: string, rawSrc: string | null | undefined, docPath: string | null | undefined): string {
  const candidates = resolveLinkCandidates(src, rawSrc, docPath);
  const first = candidates[0];
  const raw = rawSrc ?? src;
  if (first.kind === 'url' && /^https?:/i.test(first.value.trim())) return translate('img.externalUrl', { src });
  if (first.kind !== 'local') return translate('img.loadFailed', { raw });
  return [
    translate('img.notFound'),
    translate('img.source', { raw }),
    ...candidates.map((c) => translate('img.lookedIn', { p: c.value })),
  ].join('\n');
}
