// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { changePlaces, hiddenStep, nextPlace, placeTarget, type ChangePlace, type HiddenPlace, type StepMemory } from './changePlaces';

const realRect = Element.prototype.getBoundingClientRect;
afterEach(() => {
  Element.prototype.getBoundingClientRect = realRect;
  document.body.innerHTML = '';
});

describe('change places', () => {
  it('groups bands that touch, in document order, from their band insets', () => {
    // Boxes from `data-box` ("top bottom left"); the scroll area is at 100 and scrolled by 50.
    Element.prototype.getBoundingClientRect = function (this: Element) {
      const [top, bottom, left] = (this.getAttribute('data-box') ?? '100 600 0').split(' ').map(Number);
      return { top, bottom, left, right: 600, height: bottom - top, width: 600 - left, x: left, y: top } as DOMRect;
    };
    document.body.innerHTML =
      '<div class="doc-scroll" data-box="100 600 0"><article class="doc">' +
      '<p class="diff-add" data-box="120 140 40" style="--dt: -5px; --db: -5px; --dl: -20px"></p>' +
      '<p class="diff-del" data-box="146 160 40" style="--dt: 0px; --db: 0px; --dl: -30px"></p>' +
      '<p class="diff-add" data-box="170 170 40"></p>' +
      '<p class="diff-add" data-box="300 340 40" style="--dt: 20px; --db: 0px; --dl: -20px"></p>' +
      '</article></div>';
    const area = document.querySelector<HTMLElement>('.doc-scroll')!;
    area.scrollTop = 50;
    expect(changePlaces(area)).toEqual([
      { top: 65, bottom: 110, left: 10 },
      { top: 270, bottom: 290, left: 20 },
    ]);
  });

  const places: ChangePlace[] = [0, 400, 800, 1200].map((top) => ({ top, bottom: top + 40, left: 0 }));
  const key = 'a.md\u00000\u00001';
  const memory = (group: number, t: number, target: number, k = key): StepMemory => ({ key: k, group, t, target });

  it.each<[string, 1 | -1, number, StepMemory | null, number, number]>([
    ['forward from the top: the first place below the reference line', 1, 0, null, 1000, 1],
    ['back from the middle: the last place above it', -1, 700, null, 1000, 1],
    ['forward within 600 ms of a step: the next place, the scroll not there yet', 1, 10, memory(1, 900, 348), 1000, 2],
    ['back at rest on the previous target: the place before', -1, 748.5, memory(2, 0, 748), 5000, 1],
    ['a step past the last place does nothing, no wrap', 1, 1148, memory(3, 900, 1148), 1000, -1],
    ['a step before the first does nothing', -1, 0, memory(0, 900, 0), 1000, -1],
    ['the previous step was for another version: from the reference line', 1, 0, memory(2, 900, 748, 'other'), 1000, 1],
    ['scrolled away long after the step: from the reference line', 1, 360, memory(3, 0, 1148), 5000, 2],
    ['nothing below: nothing', 1, 1200, null, 1000, -1],
  ])('%s', (_name, dir, scrollTop, last, now, expected) => {
    expect(nextPlace(places, dir, scrollTop, key, last, now)).toBe(expected);
  });

  it('no places: no step', () => expect(nextPlace([], 1, 0, key, null, 0)).toBe(-1));

  it('a target stays between the top and the largest scroll position', () => {
    expect([placeTarget(places[0], 900), placeTarget(places[1], 900), placeTarget(places[3], 900)]).toEqual([0, 348, 900]);
  });

  it.each<[string, 1 | -1, number, number | null, number | null]>([
    ['forward: the unmounted part comes before the next mounted place', 1, 0, 2000, 0],
    ['forward: a mounted place comes first', 1, 0, 300, null],
    ['forward: no mounted place below', 1, 0, null, 0],
    ['back: the part above the view', -1, 5000, null, 1],
    ['back: a mounted place nearer than the part', -1, 5000, 4000, null],
  ])('%s', (_name, dir, scrollTop, mounted, expected) => {
    const gap = document.createElement('div');
    const hidden: HiddenPlace[] = [
      { gap, top: 1000, bottom: 1800, offsets: [10] },
      { gap, top: 3000, bottom: 3900, offsets: [20] },
    ];
    const place = mounted === null ? null : { top: mounted, bottom: mounted + 20, left: 0 };
    const found = hiddenStep(hidden, dir, scrollTop, place);
    expect(found === null ? null : hidden.indexOf(found)).toBe(expected);
  });
});
