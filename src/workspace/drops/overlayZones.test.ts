// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import type { DropZone } from './fileDrops';
import { layoutZones, markHot, parseZones, refusesDrag, zoneAt } from './overlayZones';

const z = (x: number, w: number, accept = true): DropZone => ({ x, w, accept });
// Three views of 592 px with 8 px dividers.
const three = [z(0, 592), z(600, 592), z(1200, 592)];

describe('zoneAt', () => {
  it.each([
    ['no zones', [], 500, 1, 0],
    ['one zone, far outside it', [z(100, 50)], 5000, 1, 0],
    ['left of all zones', three, -40, 1, 0],
    ['right of all zones', three, 9000, 1, 2],
    ['inside the middle zone', three, 700, 1, 1],
    ['on a shared edge: the first', [z(0, 600), z(600, 600)], 600, 1, 0],
    ['in a divider, nearer the right', three, 598, 1, 1],
    ['in a divider, nearer the left', three, 594, 1, 0],
    ['in the middle of a divider: the left on a tie', three, 596, 1, 0],
    ['150 %: physical 900 is CSS 600', three, 900, 1.5, 1],
    ['150 %: physical 890 is CSS 593.3', three, 890, 1.5, 0],
    ['a broken ratio counts as 1', three, 700, 0, 1],
  ])('%s', (_, zones, x, ratio, expected) => {
    expect(zoneAt(zones, x, ratio)).toBe(expected);
  });
});

describe('what the overlay shows', () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="veil"></div>';
  });
  const shown = () => ({
    veil: document.getElementById('veil')!.style.display !== 'none',
    frames: Array.from(document.querySelectorAll('.zone')).map((el) => `${el.className} ${(el as HTMLElement).style.left}/${(el as HTMLElement).style.width}`),
  });

  it.each([
    ['no zones received yet', [], ['/a.png'], { veil: true, frames: [] }],
    ['one view, a Markdown file', [z(0, 1344, false)], ['/a.md', '/b.png'], { veil: true, frames: [] }],
    ['one view that accepts, images only', [z(0, 1344)], ['/b.png'], { veil: true, frames: [] }],
    ['one view that refuses, images only', [z(0, 1344, false)], ['/b.png'], { veil: false, frames: [] }],
    [
      'two views, a Markdown file',
      [z(0, 600, false), z(608, 600)],
      ['/a.MD'],
      { veil: false, frames: ['zone 0px/600px', 'zone 608px/600px'] },
    ],
    [
      'two views, images only: the refusing one off',
      [z(0, 600, false), z(608, 600)],
      ['/b.png', '/c.txt'],
      { veil: false, frames: ['zone off 0px/600px', 'zone 608px/600px'] },
    ],
  ])('%s', (_, zones, paths, expected) => {
    layoutZones(document, zones, refusesDrag(paths));
    expect(shown()).toEqual(expected);
  });

  it('a new layout replaces the frames of the last one', () => {
    layoutZones(document, three, false);
    layoutZones(document, [z(0, 10), z(20, 10)], false);
    expect(shown().frames).toEqual(['zone 0px/10px', 'zone 20px/10px']);
    layoutZones(document, [z(0, 10)], false);
    expect(shown()).toEqual({ veil: true, frames: [] });
  });

  it('the frame under the pointer turns hot, never an off one', () => {
    layoutZones(document, [z(0, 10), z(20, 10, false), z(40, 10)], true);
    markHot(document, 0);
    markHot(document, 2);
    expect(shown().frames.map((f) => f.split(' ').slice(0, -1).join(' '))).toEqual(['zone', 'zone off', 'zone hot']);
    markHot(document, 1);
    expect(document.querySelectorAll('.hot')).toHaveLength(0);
  });
});

describe('inputs from other pages', () => {
  it.each([
    [{ zones: [{ x: 1, w: 2, accept: false }, { x: 'a', w: 2 }, null, { x: 3, w: 4 }] }, [z(1, 2, false), z(3, 4)]],
    [{ zones: 'none' }, []],
    [null, []],
  ])('parseZones(%j)', (payload, expected) => {
    expect(parseZones(payload)).toEqual(expected);
  });

  it.each([
    [[], false],
    [['/a.png'], true],
    [['/a.png', '/b.markdown'], false],
    [['/folder'], true],
  ])('refusesDrag(%j) is %s', (paths, expected) => {
    expect(refusesDrag(paths)).toBe(expected);
  });
});
