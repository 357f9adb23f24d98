/** The engine the tests render with: the main page's stages without diagrams (they need a browser). */
import type { ReactNode } from 'react';
import type { TableViewInput } from '../frontmatter';
import { createEngine } from '../pipeline';
import { tableDialect } from '../table';

export const testEngine = createEngine({ tableDialect });

/** The element tree of a document rendered by the test engine. */
export function renderContent(source: string, tableView?: TableViewInput): ReactNode {
  return testEngine.renderMarkdown(source, tableView).content;
}
