/** The Markdown rendering engine's public surface. */
export { renderMarkdown, renderMarkdownAsync, parseMarkdown, htmlAsTextNotice, markdownProcessor, lastRunData } from './pipeline';
export { preprocessSource, type RunData, type TableViewInput } from './frontmatter';
export { findNewDisallowedTag, disallowedOpenTags, tokenizeHtml, htmlTagAllowed, allowedHtmlTags, voidHtmlTags } from './raw-html';
export {
  clearImageCaches,
  moveImageCaches,
  clearDocumentCaches,
  moveImageCacheEntries,
  imageErrorText,
} from './images';
export { setextUnderline } from './source-pos';
export { safeHref } from './safe-href';
export { CollapsedContext, DocPathContext, ChartFrameContext, WindowMemoryContext, emptyCollapsed } from './contexts';
export type { WindowMemory } from './contexts';
export { setTableDialect, registerCodeRenderer, registerCacheClearer } from './hooks';
export * from './table';

// The table dialect is part of every render of the app.
import { setTableDialect } from './hooks';
import { tableDialect } from './table';
setTableDialect(tableDialect);
export { BlockCopy, useCopy, codeTextOf, editedCodeLanguage } from './components';
export { hiddenHeadings, WINDOW_EVENT, type HiddenHeading } from './components/windowed';
export { docZoomFactor } from './windows';
export { showNotice, setNoticeReceiver } from './notice';
