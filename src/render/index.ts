/** The Markdown rendering engine's public surface. */
export { createEngine, parseMarkdown, parseMarkdownAsync, htmlAsTextNotice, type Engine, type RenderResult } from './pipeline';
export type { CodeRendererProps, CodeRenderers, EngineOptions, TableDialect } from './engineOptions';
export { EngineContext, useEngine } from './engineContext';
export { preprocessSource, type RunData, type TableViewInput } from './frontmatter';
export { findNewDisallowedTag, disallowedOpenTags, tokenizeHtml, htmlTagAllowed, allowedHtmlTags, voidHtmlTags } from './rawHtml';
export { clearImageCaches, moveImageCaches, moveImageCacheEntries, imageErrorText } from './images';
export { setextUnderline } from './sourcePos';
export { nextFrame } from '../common/slices';
export { renewBlock } from './keyedBlocks';
export { safeHref } from './safeHref';
export { CollapsedContext, DocPathContext, ChartFrameContext, LazyRunMemoryContext, emptyCollapsed } from './contexts';
export type { LazyRunMemory } from './contexts';
export * from './table';
export { BlockCopy, useCopy, codeTextOf, editedCodeLanguage, joinCodeParts } from './components';
export { StagingScope } from './components/Staged';
export { hiddenHeadings, LAZY_RUN_EVENT, mountGap, revealSourceAt, type HiddenHeading } from './components/LazyRun';
export { docZoomFactor, rectScale, windowScale } from './lazyRuns';
export { showNotice, setNoticeReceiver } from './notice';
