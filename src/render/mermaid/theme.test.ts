import { describe, expect, test } from 'vitest';
import { mix, readColor, setsOwnColors, themeFrom, type ThemeInputs } from './theme';
import { addGanttLegend } from './ganttLegend';

describe('colours', () => {
  test.each([
    ['#abc', [0xaa, 0xbb, 0xcc]],
    ['#a1b2c3', [0xa1, 0xb2, 0xc3]],
    ['#a1b2c3ff', [0xa1, 0xb2, 0xc3]],
    ['rgb(1, 2, 3)', [1, 2, 3]],
    ['rgba(10,20,30,0.5)', [10, 20, 30]],
    ['  #fff  ', [255, 255, 255]],
    ['red', null],
    ['#abcd', null],
    ['', null],
  ])('readColor %s', (text, expected) => {
    expect(readColor(text)).toEqual(expected);
  });

  test.each([
    ['#ffffff', '#000000', 0.5, '#808080'],
    ['#ff0000', '#0000ff', 0.75, '#bf0040'],
    ['rgb(300, 0, 0)', '#000000', 1, '#ff0000'],
    ['red', '#000000', 0.5, 'red'],
    ['#123456', 'var(--x)', 0.5, '#123456'],
  ])('mix(%s, %s, %s)', (a, b, t, expected) => {
    expect(mix(a, b, t)).toBe(expected);
  });
});

describe('themeFrom', () => {
  const light: ThemeInputs = {
    bg: '#ffffff', text: '#000000', text2: '#666666', line: '#dddddd', codeBg: '#f0f0f0', danger: '#ff0000',
    font: 'Inter', lang: 'en',
  };
  const dark: ThemeInputs = { ...light, bg: '#000000', text: '#ffffff', codeBg: '#202020' };

  test('the key names every input; the surface depends on light or dark', () => {
    expect(themeFrom(light).key).toBe('#ffffff|#000000|#666666|#dddddd|#f0f0f0|#ff0000|Inter|en');
    expect(themeFrom({ ...light, lang: 'ja' }).key).not.toBe(themeFrom(light).key);
    expect(themeFrom(light).frame).toEqual({ bg: mix('#f0f0f0', '#000000', 0.96), line: mix('#dddddd', '#000000', 0.9) });
    expect(themeFrom(dark).frame.bg).toBe(mix('#202020', '#000000', 0.45));
  });

  test('theme variables and per-type rules', () => {
    const theme = themeFrom(light);
    const vars = (theme.config.themeVariables ?? {}) as Record<string, unknown>;
    expect(vars).toMatchObject({ fontFamily: 'Inter', primaryColor: '#ffffff', lineColor: '#666666', pie1: '#666666' });
    expect(vars.critBkgColor).toBe(mix('#ff0000', theme.frame.bg, 0.3));
    expect(theme.typeCSS.sankey.specDrop).toEqual(['sankey']);
    expect(theme.font).toBe('13px Inter');
  });

  test.each([
    ['no directive', 'mindmap\n  root', false],
    ['a colour key in an init directive', '%%{init: {"themeVariables": {"cScale1": "#f00"}}}%%\nmindmap', true],
    ['initialize counts too', '%%{ initialize: {"themeVariables": {"git0": "#f00"}} }%%\nmindmap', true],
    ['a key outside any directive', 'mindmap\n  cScale1', false],
  ])('own colours: %s', (_name, code, expected) => {
    expect(setsOwnColors(code, themeFrom(light).typeCSS.mindmap.colorKeys)).toBe(expected);
  });
});

describe('addGanttLegend', () => {
  const chart = (tasks: string[], title = '<text class="titleText" y="25">Plan</text>') =>
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 100" height="100">${title}${tasks
      .map((c) => `<rect class="task ${c}"/>`)
      .join('')}</svg>`;
  const parse = (markup: string) => new DOMParser().parseFromString(markup, 'image/svg+xml').documentElement;

  test('done and critical tasks: two entries centred above, the title moved up', () => {
    const svg = parse(addGanttLegend(chart(['done0', 'crit1', 'task2']), '13px Inter'));
    const texts = [...svg.querySelectorAll('.gantt-legend text')].map((t) => t.textContent);
    expect(texts).toEqual(['Done', 'Critical']);
    expect([...svg.querySelectorAll('.gantt-legend rect')].map((r) => r.getAttribute('class'))).toEqual([
      'task done0',
      'task crit0',
    ]);
    expect(svg.getAttribute('viewBox')).toBe('0 -26 400 126');
    expect(svg.getAttribute('height')).toBe('126');
    expect(svg.querySelector('.titleText')!.getAttribute('y')).toBe('-1');
    // Centred: without a canvas each text counts 8 px a character.
    const first = Number(svg.querySelector('.gantt-legend rect')!.getAttribute('x'));
    const total = 18 + 4 * 8 + 20 + 18 + 8 * 8;
    expect(first).toBeCloseTo((400 - total) / 2, 0);
  });

  test.each([
    ['plain tasks only', chart(['task0', 'task1'])],
    ['no view box', '<svg xmlns="http://www.w3.org/2000/svg"><rect class="task done0"/></svg>'],
    ['not SVG', '<div>'],
  ])('unchanged: %s', (_name, markup) => {
    expect(addGanttLegend(markup, '13px Inter')).toBe(markup);
  });
});
