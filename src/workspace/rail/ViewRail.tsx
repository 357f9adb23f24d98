/**
 * A view's rail bound to the window's rail state: what a view column mounts beside its document. It draws nothing
 * when the view shows no loaded document.
 */
import type { RefObject } from 'react';
import type { Settings } from '../../common/settings';
import { activeTabOf, type View } from '../model';
import { DocRail } from './DocRail';
import { isFolded } from './state';
import type { RailApi } from './useRail';

export interface ViewRailProps {
  /** The window's rails (`useRail`). */
  api: RailApi;
  view: View;
  /** The view's document scroll area. */
  scrollRef: RefObject<HTMLElement | null>;
  settings: Pick<Settings, 'tocDepth' | 'railFolded' | 'tts'>;
  /** The shown document's zoom. */
  zoom: number;
  /** The shown document's collapsed sections. */
  collapsedSet: ReadonlySet<string>;
  /** Toggles a section of a document (the window's `onToggleSection`). */
  onToggleSection: (path: string, id: string) => void;
}

export function ViewRail({ api, view, scrollRef, settings, zoom, collapsedSet, onToggleSection }: ViewRailProps) {
  const tab = activeTabOf(view);
  if (!tab || tab.source === null) return null;
  return (
    <DocRail
      tab={tab}
      viewId={view.id}
      rail={api.rail?.viewId === view.id ? api.rail : null}
      onRail={(action, index) => api.onRail(view.id, action, index)}
      railFlash={api.railFlash}
      scrollRef={scrollRef}
      collapsedSet={collapsedSet}
      onToggleSection={onToggleSection}
      tocDepth={settings.tocDepth}
      onTocDepth={api.onTocDepth}
      tts={settings.tts}
      onTts={api.onTts}
      zoom={zoom}
      onZoom={(direction) => api.zoomDocument(tab.path, direction)}
      folded={isFolded(view, settings.railFolded)}
      peek={api.peek?.mode ?? null}
      onFold={() => api.onFold(view.id)}
      onPeekHover={api.onPeekHover}
    />
  );
}
