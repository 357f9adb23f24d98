/**
 * The diagram drawing code, loaded with the first diagram: Mermaid and its layouts are most of the page's code, and
 * the page's script is parsed whole at every start. Built as a script of its own (`diagrams.js`), with each kind of
 * diagram in a script beside it, loaded when first drawn.
 */
export { default as mermaid } from 'mermaid';
export { elkLayoutLoaders } from './elkTweaks';
