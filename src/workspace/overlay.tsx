// Drop overlay page entry: a transparent page laid over a main window while files are dragged onto it. It draws the
// views' frames, follows the pointer and hands the drop to its main window; a drop, a leave or a click hides it.
import { currentWindow, emitTo, invoke, listen } from '../common/bridge';
import { installHostBridge } from '../common/bridgeHost';
import { layoutZones, markHot, parseZones, refusesDrag, zoneAt } from './drops/overlayZones';
import type { DropZone } from './drops/fileDrops';

installHostBridge();

let zones: DropZone[] = [];
let refusing = false;
// The window's label from the bridge, not the path helpers: those bring the translations into this small page.
const mainLabel = currentWindow().label.replace(/^overlay/, 'main');

interface Position {
  x: number;
  y: number;
}
const xOf = (position: unknown): number | null => {
  const x = (position as Position | null)?.x;
  return typeof x === 'number' && Number.isFinite(x) ? x : null;
};
const pathsOf = (payload: unknown): string[] => {
  const paths = (payload as { paths?: unknown } | null)?.paths;
  return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : [];
};
const hide = () => void invoke('hide_drop_overlay').catch((err) => console.error('hide_drop_overlay:', err));

void listen('drop-zones', (payload) => {
  zones = parseZones(payload);
  layoutZones(document, zones, refusing);
});
void listen('window:drag-enter', (payload) => {
  refusing = refusesDrag(pathsOf(payload));
  layoutZones(document, zones, refusing);
});
void listen<{ position?: unknown } | null>('window:drag-over', (payload) => {
  const x = xOf(payload?.position);
  if (x !== null) markHot(document, zoneAt(zones, x, window.devicePixelRatio));
});
void listen<{ position?: unknown } | null>('window:drag-drop', (payload) => {
  const x = xOf(payload?.position);
  const viewIndex = x === null ? 0 : zoneAt(zones, x, window.devicePixelRatio);
  emitTo(mainLabel, 'os-file-drop', { paths: pathsOf(payload), viewIndex }).catch(() => undefined);
  refusing = false;
  hide();
});
void listen('window:drag-leave', () => {
  refusing = false;
  hide();
});
document.addEventListener('click', hide);
