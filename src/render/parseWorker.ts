/** A worker thread that parses pieces of long documents (see `parsePool`). */
import { parseText } from './parse';

const scope = self as unknown as {
  addEventListener(type: 'message', listener: (e: MessageEvent<{ id: number; text: string; warmOnly?: boolean }>) => void): void;
  postMessage(message: unknown): void;
};

scope.addEventListener('message', (e) => {
  const { id, text, warmOnly } = e.data;
  try {
    const tree = parseText(text);
    // As JSON text: one string crosses to the page far cheaper than a tree, and the page keeps it to copy the tree
    // again when the piece is used again.
    scope.postMessage({ id, json: warmOnly ? '' : JSON.stringify(tree) });
  } catch (error) {
    scope.postMessage({ id, error: String(error) });
  }
});
