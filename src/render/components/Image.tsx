import { useContext, useState, type CSSProperties } from 'react';
import type { Element } from 'hast';
import { imageUrl, resolveLinkCandidates } from '../../common/paths';
import { DocPathContext } from '../contexts';
import { imageErrorText, imageFailures, imageKey, imageLoaded, recordImageFailure, recordImageLoaded } from '../images';
import { scriptUrlPattern } from '../safeHref';

type Props = {
  node?: Element;
  src?: string;
  width?: string | number;
  height?: string | number;
  style?: CSSProperties;
  [key: string]: unknown;
};

const plainNumber = /^\d+(?:\.\d+)?$/;

/** A width or height as written: a bare number means pixels, anything else ("50%") is used as it is. */
function cssSize(value: string | number | undefined): string | number | undefined {
  if (value === undefined || value === '') return undefined;
  const text = String(value).trim();
  return plainNumber.test(text) ? Number(text) : text;
}

/**
 * An image of the document: tries its candidate paths in turn through the asset URL scheme, shows a fixed box while
 * loading, and a box with the reason as its tip when no candidate loads or the destination is a script URL. Failures
 * are remembered page-wide, so re-mounts and other images with the same destination do not try failed candidates again.
 */
export function MdImage({ node, src = '', width, height, style, ...rest }: Props) {
  const docPath = useContext(DocPathContext);
  const rawSrc = node?.properties?.dataRawSrc as string | undefined;
  delete rest.dataRawSrc;
  delete rest['data-raw-src'];
  // A destination written as a script URL is never tried: the image shows as missing. Data URLs stay.
  const refused = scriptUrlPattern.test(src) || (rawSrc !== undefined && scriptUrlPattern.test(rawSrc));
  const candidates = refused ? [] : resolveLinkCandidates(src, rawSrc, docPath);
  const key = imageKey(docPath, rawSrc ?? src);
  const [own, setOwn] = useState<{ src: string; failed: number }>({ src, failed: 0 });
  const [, setLoaded] = useState(false);
  const attempt = Math.max(own.src === src ? own.failed : 0, imageFailures.get(key) ?? 0);
  const missing = attempt >= candidates.length;
  const loading = !missing && !imageLoaded.has(key);
  const sized: CSSProperties = { ...style };
  const w = cssSize(width);
  const h = cssSize(height);
  if (w !== undefined || h !== undefined) {
    sized.width = w;
    sized.height = h;
  }
  return (
    <img
      {...rest}
      src={missing ? undefined : imageUrl(candidates[attempt])}
      width={width}
      height={height}
      style={w !== undefined || h !== undefined ? sized : style}
      draggable={false}
      data-img-missing={missing ? imageErrorText(src, rawSrc, docPath) : undefined}
      data-img-loading={loading ? '' : undefined}
      onError={() => {
        recordImageFailure(key, attempt + 1);
        setOwn({ src, failed: attempt + 1 });
      }}
      onLoad={() => {
        recordImageLoaded(key);
        if (loading) setLoaded(true);
      }}
    />
  );
}
