/** A legend above Gantt charts naming the task states that the chart uses. */
import { translate } from '../../common/i18n';

const SVG_NS = 'http://www.w3.org/2000/svg';

const entries = [
  { pattern: /\bdone(Crit)?\d/, swatch: 'done0', text: 'doc.ganttDone' },
  { pattern: /\bactive(Crit)?\d/, swatch: 'active0', text: 'doc.ganttActive' },
  { pattern: /\b(crit|activeCrit|doneCrit)\d/, swatch: 'crit0', text: 'doc.ganttCrit' },
] as const;

let canvas: CanvasRenderingContext2D | null | undefined;

function textWidth(text: string, font: string): number {
  if (canvas === undefined) {
    try {
      canvas = document.createElement('canvas').getContext('2d');
    } catch {
      canvas = null;
    }
  }
  if (!canvas) return text.length * 8;
  canvas.font = font;
  return canvas.measureText(text).width;
}

/**
 * Adds the legend of done, active and critical tasks above a Gantt chart, moving the title up.
 * @param markup the chart's SVG markup
 * @param font canvas font for measuring the texts
 * @returns the new markup; the same when the chart has no view box or no such tasks
 */
export function addGanttLegend(markup: string, font: string): string {
  const doc = new DOMParser().parseFromString(markup, 'image/svg+xml');
  const svg = doc.documentElement;
  if (!svg || svg.localName !== 'svg') return markup;
  const box = (svg.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  if (box.length !== 4 || box.some((n) => !Number.isFinite(n))) return markup;
  const classes = Array.from(svg.querySelectorAll('rect.task')).map((r) => r.getAttribute('class') ?? '');
  const used = entries.filter((e) => classes.some((c) => e.pattern.test(c)));
  if (!used.length) return markup;

  const title = svg.querySelector('text.titleText');
  const titleY = title ? Number(title.getAttribute('y')) : Number.NaN;
  const centre = (Number.isFinite(titleY) && title?.getAttribute('y') ? titleY : 25) - 5;
  if (title && Number.isFinite(titleY) && title.getAttribute('y')) title.setAttribute('y', String(titleY - 26));

  const labels = used.map((e) => translate(e.text));
  const widths = labels.map((t) => 12 + 6 + textWidth(t, font));
  const total = widths.reduce((s, w) => s + w, 0) + 20 * (used.length - 1);
  let x = box[0] + (box[2] - total) / 2;
  const group = doc.createElementNS(SVG_NS, 'g');
  group.setAttribute('class', 'gantt-legend');
  used.forEach((e, i) => {
    const rect = doc.createElementNS(SVG_NS, 'rect');
    rect.setAttribute('class', `task ${e.swatch}`);
    rect.setAttribute('x', String(x));
    rect.setAttribute('y', String(centre - 6));
    rect.setAttribute('width', '12');
    rect.setAttribute('height', '12');
    rect.setAttribute('rx', '2');
    rect.setAttribute('ry', '2');
    const text = doc.createElementNS(SVG_NS, 'text');
    text.setAttribute('x', String(x + 18));
    text.setAttribute('y', String(centre));
    text.setAttribute('dominant-baseline', 'central');
    text.textContent = labels[i];
    group.append(rect, text);
    x += widths[i] + 20;
  });
  svg.appendChild(group);
  svg.setAttribute('viewBox', `${box[0]} ${box[1] - 26} ${box[2]} ${box[3] + 26}`);
  const height = svg.getAttribute('height');
  if (height !== null && height.trim() !== '' && Number.isFinite(Number(height))) {
    svg.setAttribute('height', String(Number(height) + 26));
  }
  return new XMLSerializer().serializeToString(svg);
}
