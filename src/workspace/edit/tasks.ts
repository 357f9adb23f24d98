/**
 * Task boxes: a click on a list item's box ticks or unticks it in the source (one undo step). The box itself never
 * changes in the page; the re-render shows the new state.
 */
import { findTab, renderPendingAt } from '../model';
import { usageHit } from '../../telemetry/usage';
import type { KeysApi } from './blockKeys';
import { parseRange } from './editSession';
import { toggleTaskSource } from './structure';

/**
 * Ticks the task box of the item at `itemStart`. An open session is committed first; a refused commit stops, so
 * nothing typed is lost.
 */
export function toggleTask(api: Pick<KeysApi, 'commitEdit' | 'setSource' | 'getViews'>, path: string, itemStart: number): void {
  usageHit('task_toggle');
  const r = api.commitEdit();
  if (r.rejected) return;
  let start = itemStart;
  const here = r.changed && r.path === path;
  if (here && r.end !== undefined && r.end <= start) start += r.delta ?? 0;
  const source = here && r.source !== undefined ? r.source : (findTab(api.getViews(), path)?.tab.source ?? null);
  if (source === null) return;
  const next = toggleTaskSource(source, start);
  if (next !== null) api.setSource(path, next, source);
}

/**
 * The click step of task boxes in a document's click chain.
 * @returns a handler answering true when the click hit a task box
 */
export function createTaskClick(
  api: Pick<KeysApi, 'commitEdit' | 'setSource' | 'getViews'>,
  pathOf: (viewId: number) => string | null,
): (viewId: number, target: Element, event: MouseEvent) => boolean {
  return (viewId, target, event) => {
    const box = target.closest('input[type="checkbox"]');
    const item = box?.closest('li');
    const range = parseRange(item?.getAttribute('data-pos') ?? item?.getAttribute('data-diffpos'));
    const path = pathOf(viewId);
    if (!box || !range || !path || !box.closest('article.doc')) return false;
    event.preventDefault();
    // A box of the previous rendering while a long document renders anew: its position is not the source's.
    if (renderPendingAt(api.getViews(), path)) return true;
    toggleTask(api, path, range[0]);
    return true;
  };
}
