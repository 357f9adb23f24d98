import type { ReactNode } from 'react';
import type { Element } from 'hast';
import type { CodeRendererProps, CodeRenderers } from '../engineOptions';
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
      {children}
    </pre>
  );
}
