import { Children, cloneElement, isValidElement, useMemo, type ReactElement, type ReactNode } from 'react';
import type { Element } from 'hast';
import type { CodeRendererProps, CodeRenderers } from '../engineOptions';
import { codeSize, partsOfCode, textOfNodes, type CodePart } from '../textParts';
import { BlockCopy, codeTextOf } from './BlockCopy';

type Props = { node?: Element; children?: ReactNode; [key: string]: unknown };

function classesOf(element: Element): string[] {
  const value = element.properties?.className;
  if (Array.isArray(value)) return value.map(String);
  return typeof value === "string" ? (value as string).split(/\s+/) : [];
}

/**
 * A pre block: code gets a header strip with its language and a copy button (the front-matter block none); a
 * language with a renderer of its own among the engine's (diagrams) is drawn by it.
 */
export function MdPre({ node, children, renderers, ...props }: Props & { renderers: CodeRenderers }) {
  const first = node?.children[0];
  const code = first?.type === 'element' && first.tagName === 'code' ? first : undefined;
  const classes = code ? classesOf(code) : [];
  const language = classes.find((name) => name.startsWith('language-'))?.slice('language-'.length) ?? '';
  const Renderer = code && language && Object.hasOwn(renderers, language) ? renderers[language] : undefined;
  const parts = useMemo(() => (code && !Renderer ? codeParts(code) : null), [code, Renderer]);
  const lazy = useMemo(() => (code && !Renderer && !parts ? lazyCodeProps(code) : null), [code, Renderer, parts]);
  if (Renderer && code) return <Renderer code={code} node={node} ref={props.ref as CodeRendererProps['ref']} />;
  const header = code && !classes.includes('frontmatter');
  return (
    <pre {...props}>
      {header && (
        <div className="blk-hd" data-ui="">
          {language && <span className="blk-lang">{language}</span>}
          <BlockCopy text={codeTextOf} />
        </div>
      )}
      {parts
        ? Children.map(children, (child) => (isCode(child) ? cloneElement(child, undefined, parts.map(partElement)) : child))
        : lazy
          ? Children.map(children, (child) => (isCode(child) ? cloneElement(child, lazy) : child))
          : children}
    </pre>
  );
}

/** The parts of a long code block's text (see `partsOfCode`); null when it is laid out whole. */
function codeParts(code: Element): CodePart[] | null {
  const [only, ...more] = code.children;
  return only?.type === 'text' && more.length === 0 ? partsOfCode(only.value) : null;
}

/** Puts a code element's parts back into one text, as a short block has it (an edit works on lines, not parts). */
export function joinCodeParts(code: globalThis.Element): void {
  const parts = code.querySelectorAll(':scope > .code-part');
  if (parts.length === 0) return;
  for (const part of Array.from(parts)) part.replaceWith(...Array.from(part.childNodes));
  code.normalize();
}

const isCode = (child: ReactNode): child is ReactElement => isValidElement(child) && child.type === 'code';

/**
 * What a code block's element takes to be laid out only near the view, at the size of its lines and its longest
 * line until then (a document of many highlighted blocks spent most of its opening laying out blocks out of sight);
 * null for an empty block, which takes no line.
 */
function lazyCodeProps(code: Element): { 'data-lazy': ''; style: { containIntrinsicSize: string } } | null {
  const text = textOfNodes(code.children);
  if (text === '') return null;
  return { 'data-lazy': '', style: sizeStyle(codeSize(text)) };
}

/** The style that keeps code text out of sight at the size of its lines and its longest line. */
const sizeStyle = ({ rows, columns }: { rows: number; columns: number }) => ({ containIntrinsicSize: `auto ${columns}ch auto ${rows}lh` });

/** A part laid out only near the view; until then as large as its lines and its longest line. */
const partElement = (part: CodePart) => (
  <span key={part.start} className="code-part" style={sizeStyle(part)}>
    {part.text}
  </span>
);
