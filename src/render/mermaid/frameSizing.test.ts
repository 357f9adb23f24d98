import { describe, expect, test } from 'vitest';
import { frameLayout, gripResult, gripSize, zoomAbout, type FrameInput } from './frameSizing';

const input = (over: Partial<FrameInput>): FrameInput => ({
  natural: null,
  source: null,
  available: 1200,
  defaultHeight: 600,
  zoom: null,
  ...over,
});

describe('frameLayout', () => {
  test.each([
    // name, input, expected part of the layout
    [
      'a small drawing is shown at its natural size with 32 px around it, not pannable',
      { natural: { w: 936, h: 536 } },
      { width: 1000, height: 600, scale: 1, x: 32, y: 32, pannable: false },
    ],
    [
      'a wide drawing in a narrow column is shrunk to the column less the padding',
      { natural: { w: 3000, h: 300 }, available: 800 },
      { width: 800, scale: 736 / 3000, x: 32, pannable: false },
    ],
    [
      'a tall drawing is fitted to the default height',
      { natural: { w: 200, h: 1072 }, defaultHeight: 600 },
      { height: 600, scale: 0.5, width: 164 },
    ],
    [
      'drawings are never enlarged',
      { natural: { w: 50, h: 20 } },
      { scale: 1, width: 114, height: 84 },
    ],
    [
      'a stored size gives the frame its width (up to the column) and height',
      { natural: { w: 400, h: 200 }, source: { w: 1500, h: 250 }, available: 900 },
      { width: 900, height: 250, scale: 186 / 200 },
    ],
    [
      'without a drawing: as wide as allowed and no height',
      { natural: null },
      { width: 1000, height: 0, scale: 1, drawW: 0 },
    ],
    [
      'before the column is measured the drawing is not scaled',
      { natural: { w: 3000, h: 300 }, available: 0 },
      { scale: 1, width: 0 },
    ],
  ] as const)('%s', (_name, over, expected) => {
    expect(frameLayout(input(over as Partial<FrameInput>))).toMatchObject(expected);
  });

  test('a zoomed drawing larger than the frame keeps covering its centre line', () => {
    const base = { natural: { w: 3000, h: 300 }, available: 800 };
    const zoomed = (x: number) => frameLayout(input({ ...base, zoom: { scale: 4, x, y: 0 } }));
    // 12000 px wide in an 800 px frame: x from 400 - 12000 to 400.
    expect(zoomed(1000).x).toBe(400);
    expect(zoomed(-20000).x).toBe(400 - 12000);
    expect(zoomed(-500).x).toBe(-500);
    expect(zoomed(0).pannable).toBe(true);
    // The axis on which the drawing is smaller stays centred, whatever the zoom state says.
    const flat = frameLayout(input({ ...base, zoom: { scale: 0.3, x: 0, y: 99 } }));
    expect(flat.y).toBeCloseTo((flat.height - 90) / 2, 9);
  });
});

describe('zoomAbout', () => {
  const shown = frameLayout(input({ natural: { w: 3000, h: 300 }, available: 800 }));
  test('the point under the cursor stays in place', () => {
    const point = { x: 300, y: 50 };
    const z = zoomAbout(shown, 1.1, point);
    const before = (point.x - shown.x) / shown.scale;
    expect((point.x - z.x) / z.scale).toBeCloseTo(before, 9);
  });
  test.each([
    ['up to scale 4', 100, 4],
    ['down to scale 0.1', 0.0001, 0.1],
  ])('the scale is limited: %s', (_name, factor, scale) => {
    expect(zoomAbout(shown, factor, { x: 0, y: 0 }).scale).toBe(scale);
  });
});

describe('grip', () => {
  test.each([
    ['leftwards stops at 300 px', { w: 500, h: 300 }, -400, 0, 1000, { w: 300, h: 300 }],
    ['upwards stops at 100 px', { w: 500, h: 300 }, 0, -400, 1000, { w: 500, h: 100 }],
    ['rightwards stops at the available width', { w: 500, h: 300 }, 900, 50, 1000, { w: 1000, h: 350 }],
    ['a column narrower than 300 px still allows 300', { w: 300, h: 300 }, 100, 0, 200, { w: 300, h: 300 }],
  ])('%s', (_name, start, dx, dy, available, expected) => {
    expect(gripSize(start, dx, dy, available)).toEqual(expected);
  });

  test.each([
    ['a size is rounded', { w: 500, h: 300 }, { w: 600.4, h: 300.6 }, { w: 600, h: 301 }],
    ['a drag that ends at its start size stores nothing', { w: 500.2, h: 300 }, { w: 499.9, h: 300.4 }, null],
    ['no dragged size, nothing stored', { w: 500, h: 300 }, null, null],
  ])('%s', (_name, start, dragged, expected) => {
    expect(gripResult(start, dragged)).toEqual(expected);
  });
});
