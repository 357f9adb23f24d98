import { describe, expect, it } from 'vitest';
import { tipFor } from './DocTips';

function docWith(markup: string): HTMLElement {
  document.body.innerHTML = `<article class="doc">${markup}</article><p id="outside"><a href="https://x">x</a></p>`;
  return document.body.querySelector('article')!;
}

describe('document hover tips', () => {
  it.each([
    ['a link shows its target decoded', '<p><a href="https://x.y/a%20b"><b>t</b></a></p>', 'b', 'https://x.y/a b', undefined],
    ['an undecodable target is shown as written', '<p><a href="#%E0%A4%A">t</a></p>', 'a', '#%E0%A4%A', undefined],
    ['a missing image shows its explanation', '<p><img data-img-missing="Not found&#10;a.png&#10;in /docs"></p>', 'img', 'Not found', ['a.png', 'in /docs']],
  ])('%s', (_case, markup, selector, text, lines) => {
    const tip = tipFor(docWith(markup).querySelector(selector)!, 10);
    expect(tip).toMatchObject({ text });
    expect(tip?.lines).toEqual(lines);
  });

  it('nothing outside a document or on plain text', () => {
    const doc = docWith('<p>plain</p>');
    expect(tipFor(doc.querySelector('p')!, 0)).toBeNull();
    expect(tipFor(document.querySelector('#outside a')!, 0)).toBeNull();
  });
});
