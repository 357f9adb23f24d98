/**
 * Front matter: a YAML block at the very start of a document is rewritten into a fenced code block of the same
 * length, so it renders as quiet metadata and keeps its source offsets.
 */
import type { VFile } from 'vfile';
import { propsOf, type MdNode } from './tree';

/** "---", a line break, the fewest lines possible, then a closing "---" or "..." line. */
export const frontmatterBlock = /^---[ \t]*\r?\n(?:[^\n]*\n)*?(---|\.\.\.)[ \t]*(?:\r?\n|$)/d;

/** Comment lines, then a YAML key followed by ": " (or the end of a line or text) or by a full-width colon. */
export const yamlKeyStart =
  /^(?:#[^\n]*\n)*(?:"[^"\r\n]*"|'[^'\r\n]*'|[^\s#\-:："'[\]{}>|*&!%@`,][^:：\r\n]*)(?::(?:[ \t\r\n]|$)|：)/;

/** Run input of the pipeline. */
export interface RunData {
  /** The table view's filters and sorts, when either is set. */
  tview?: TableViewInput;
  /** Whether the front-matter rewrite took place. */
  frontmatter?: boolean;
  /** Raw HTML tags shown as text, sorted by line (written by the whitelist). */
  htmlText?: { line: number; tag: string }[];
  /** Tables of the document before this run's part, then with it (written by the table dialect). */
  tables?: number;
  /** When this rendering is only the top of a text: the whole text's length. */
  wholeChars?: number;
  [key: string]: unknown;
}

/** The part of a tab's table view that rendering takes: filters and sorts per table key. */
export interface TableViewInput {
  f: Record<string, unknown>;
  s: Record<string, unknown>;
}

/**
 * The text to parse and the run's data object.
 * @param source the document's text
 * @param tableView filters and sorts, when one of them is set
 * @returns the text (same length as the source) and the data object
 */
export function preprocessSource(source: string, tableView?: TableViewInput): { value: string; data: RunData } {
  const data: RunData = tableView ? { tview: tableView } : {};
  if (!source.startsWith('---')) return { value: source, data };
  const block = frontmatterBlock.exec(source);
  if (!block) return { value: source, data };
  const rest = source.slice(source.indexOf('\n') + 1);
  if (!yamlKeyStart.test(rest)) return { value: source, data };
  const close = block.indices![1][0];
  data.frontmatter = true;
  return { value: '```' + source.slice(3, close) + '```' + source.slice(close + 3), data };
}

/** Pipeline stage: the front-matter block's code element gets the class "frontmatter". */
export function remarkFrontmatter() {
  return (tree: MdNode, file: VFile): void => {
    const first = tree.children?.[0];
    if (!(file.data as RunData).frontmatter || first?.type !== 'code') return;
    const props = propsOf(first);
    const classes = Array.isArray(props.className) ? props.className : [];
    // Set classes replace the converter's language class, so keep it.
    const language = first.lang ? [`language-${first.lang as string}`] : [];
    props.className = [...language, ...classes, 'frontmatter'];
  };
}
