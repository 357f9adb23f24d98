import { MdCheckbox } from './checkbox';
import { MdHeading } from './heading';
import { MdImage } from './image';
import { MdLink } from './link';
import { MdPre } from './pre';
import { MdSection } from './section';
import { MdTable, MdTh } from './table';
import { WindowedBlocks } from './windowed';
import { WINDOW_TAG } from '../windows';

export { BlockCopy, codeTextOf, editedCodeLanguage, useCopy } from './copy';
export { WindowedBlocks } from './windowed';
export { MdCheckbox, MdHeading, MdImage, MdLink, MdPre, MdSection, MdTable, MdTh };

/** The document's own renderers by element name; every other element renders as the HTML tree describes it. */
export const documentComponents = {
  section: MdSection,
  h1: MdHeading,
  h2: MdHeading,
  h3: MdHeading,
  h4: MdHeading,
  h5: MdHeading,
  h6: MdHeading,
  img: MdImage,
  pre: MdPre,
  a: MdLink,
  input: MdCheckbox,
  th: MdTh,
  table: MdTable,
  [WINDOW_TAG]: WindowedBlocks,
};
