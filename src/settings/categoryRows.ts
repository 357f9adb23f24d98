/** The groups of rows of a category page. */
import { aboutRows } from './aboutRows';
import { bodyRows } from './bodyRows';
import { fontRows } from './fonts/fontRows';
import { generalRows } from './generalRows';
import { imageRows } from './imageRows';
import { skillRows } from './skillRows';
import type { RowContext } from './rowContext';
import type { CategoryId, SettingGroup } from './rowModel';

/** Any id outside the five pages gives About. */
export function categoryRows(id: CategoryId | string, ctx: RowContext): SettingGroup[] {
  switch (id) {
    case 'general':
      return generalRows(ctx);
    case 'doc':
      return bodyRows(ctx);
    case 'image':
      return imageRows(ctx);
    case 'font':
      return fontRows(ctx);
    case 'skill':
      return skillRows(ctx);
    default:
      return aboutRows(ctx);
  }
}
