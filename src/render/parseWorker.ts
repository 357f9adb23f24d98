/** A worker thread that parses pieces of long documents (see `parsePool`). */
import { parseText } from './parse';

const scope = self as unknown as {
  addEventListener(type: 'message', listener: (e: MessageEvent<{ id: number; text: string }>) => void): void;
  postMessage(message: unknown): void;
};

scope.addEventListener('message', (e) => {
  const { id, text } = e.data;
  try {
    // As JSON text: one string crosses to the page far cheaper than a tree, and the page keeps it to copy the tree
    // again when the piece is used again.
    scope.postMessage({ id, json: JSON.stringify(parseText(text)) });
  } catch (error) {
    scope.postMessage({ id, error: String(error) });
  }
});
