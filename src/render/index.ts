/** The Markdown rendering engine's public surface. */
export { createEngine, parseMarkdown, htmlAsTextNotice, type Engine, type RenderResult } from './pipeline';
export type { CodeRendererProps, CodeRenderers, EngineOptions, TableDialect } from './engineOptions';
export { EngineContext, useEngine } from './engineContext';
export { preprocessSource, type RunData, type TableViewInput } from './frontmatter';
export { findNewDisallowedTag, disallowedOpenTags, tokenizeHtml, htmlTagAllowed, allowedHtmlTags, voidHtmlTags } from './raw-html';
export { clearImageCaches, moveImageCaches, moveImageCacheEntries, imageErrorText } from './images';
export { setextUnderline } from './source-pos';
export { safeHref } from './safe-href';
export { CollapsedContext, DocPathContext, ChartFrameContext, WindowMemoryContext, emptyCollapsed } from './contexts';
export type { WindowMemory } from './contexts';
export * from './table';
export { BlockCopy, useCopy, codeTextOf, editedCodeLanguage } from './components';
export { hiddenHeadings, WINDOW_EVENT, type HiddenHeading } from './components/windowed';
export { docZoomFactor } from './windows';
export { showNotice, setNoticeReceiver } from './notice';
