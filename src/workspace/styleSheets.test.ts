import { describe, expect, it } from 'vitest';
import { withoutEveryPseudo } from '../../scripts/narrow-pseudos.mjs';

describe('the style sheets build: rules for every element leave pseudo-elements alone', () => {
  it.each([
    ['the reset, minified', '*,:after,:before,::backdrop{box-sizing:border-box}', '*,::backdrop{box-sizing:border-box}', 1],
    ['written out', '*,\n::before,\n::after {\n  border-color: red;\n}', '* {\n  border-color: red;\n}', 1],
    ['inside layers and conditions', '@layer base{@supports (a:b){*,::before,::after{c:d}}}', '@layer base{@supports (a:b){*{c:d}}}', 1],
    ['pseudo-elements of a class', '*,.a::before,.b:after{c:d}', '*,.a::before,.b:after{c:d}', 0],
    ['a rule without every element', '::before,::after{content:""}', '::before,::after{content:""}', 0],
    ['every element alone', '*{margin:0}', '*{margin:0}', 0],
  ])('%s', (_name, css, expected, narrowed) => {
    expect(withoutEveryPseudo(css)).toEqual({ css: expected, narrowed });
  });
});
