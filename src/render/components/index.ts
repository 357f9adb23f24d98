import { createElement, type ReactNode } from 'react';
import type { Element } from 'hast';
import type { CodeRenderers } from '../engineOptions';
import type { HNode } from '../tree';
import { MdCheckbox } from './Checkbox';
import { MdHeading } from './Heading';
import { MdImage } from './Image';
import { MdLink } from './Link';
import { MdPre } from './Pre';
import { MdSection } from './Section';
import { MdTable, MdTh } from './Table';
import { LazyRunBlocks } from './LazyRun';
import { MdList } from './Staged';
import { LAZY_RUN_TAG } from '../lazyRuns';

export { BlockCopy, codeTextOf, editedCodeLanguage, useCopy } from './BlockCopy';
export { joinCodeParts } from './Pre';

/**
 * An engine's own renderers by element name; every other element renders as the HTML tree describes it.
 * @param compile the engine's compile step: a lazy run compiles the groups it mounts with it
 */
export function documentComponents(codeRenderers: CodeRenderers, compile: (tree: HNode) => ReactNode) {
  return {
    section: MdSection,
    h1: MdHeading,
    h2: MdHeading,
    h3: MdHeading,
    h4: MdHeading,
    h5: MdHeading,
    h6: MdHeading,
    img: MdImage,
    pre: (props: { node?: Element }) => createElement(MdPre, { ...props, renderers: codeRenderers }),
    a: MdLink,
    input: MdCheckbox,
    th: MdTh,
    table: MdTable,
    ul: MdList,
    ol: MdList,
    [LAZY_RUN_TAG]: (props: { node?: Element }) => createElement(LazyRunBlocks, { ...props, compile }),
  };
}
