/**
 * The workspace's own context menu (shared by the document menu and the tab menu), and the page-wide rule that
 * the webview's built-in menu shows only in text fields and editable content.
 */
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { translate } from '../../common/i18n';

export type MenuItem =
  | { label: string; keys?: string; disabled?: boolean; run: () => void; sep?: undefined }
  | { sep: true };

/** An open menu: the pointer position in window pixels and its items. */
export interface MenuRecord {
  x: number;
  y: number;
  items: MenuItem[];
}

const ITEM_PX = 32;
const SEP_PX = 13;
const PAD_PX = 10;
const MENU_W = 240;

/** Where the menu's top-left corner goes so that it stays inside a window of the given size. */
export function menuPosition(menu: MenuRecord, width: number, height: number): { left: number; top: number } {
  const seps = menu.items.filter((i) => i.sep).length;
  const tall = PAD_PX + SEP_PX * seps + ITEM_PX * (menu.items.length - seps);
  return { left: Math.max(0, Math.min(menu.x, width - MENU_W)), top: Math.max(0, Math.min(menu.y, height - tall)) };
}

/** The menu element; closes on a press elsewhere, Escape or any scroll. */
export function ContextMenu({ menu, onClose }: { menu: MenuRecord; onClose: () => void }) {
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const shut = () => close.current();
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') shut();
    };
    document.addEventListener('mousedown', shut);
    document.addEventListener('keydown', key);
    document.addEventListener('scroll', shut, true);
    return () => {
      document.removeEventListener('mousedown', shut);
      document.removeEventListener('keydown', key);
      document.removeEventListener('scroll', shut, true);
    };
  }, []);
  const { left, top } = menuPosition(menu, window.innerWidth, window.innerHeight);
  return (
    <div
      data-ctx-menu=""
      role="menu"
      className="fixed z-50 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-float"
      style={{ left, top }}
      onMouseDown={(e) => {
        e.preventDefault();
        e.stopPropagation();
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {menu.items.map((item, i) =>
        item.sep ? (
          <div key={i} data-ctx-sep="" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            data-ctx-item=""
            disabled={item.disabled}
            className="flex h-8 w-full items-center justify-between gap-6 rounded-sm px-2 text-left text-sm text-(--app-text-2) outline-none enabled:hover:bg-accent enabled:hover:text-(--app-text)"
            onClick={() => {
              close.current();
              item.run();
            }}
          >
            <span className="truncate">{item.label}</span>
            {item.keys ? <span className="shrink-0 text-xs text-muted-foreground">{item.keys}</span> : null}
          </button>
        ),
      )}
    </div>
  );
}

/** The window's one menu: the record, an opener that replaces any open menu, and the element to render. */
export function useContextMenu(): { menu: MenuRecord | null; openMenu: (m: MenuRecord) => void; closeMenu: () => void; element: ReactNode } {
  const [menu, setMenu] = useState<MenuRecord | null>(null);
  const openMenu = useCallback((m: MenuRecord) => setMenu(m), []);
  const closeMenu = useCallback(() => setMenu(null), []);
  const element = menu ? <ContextMenu key={`${menu.x},${menu.y}`} menu={menu} onClose={closeMenu} /> : null;
  return { menu, openMenu, closeMenu, element };
}

/** What the document menu runs; a missing operation disables its item. */
export interface DocMenuOps {
  copyAs?: (markdown: boolean) => void;
  selectDocument?: (viewId: number) => void;
  undoRedo?: (redo: boolean) => void;
  hasActiveTab: boolean;
  canUndo: boolean;
  canRedo: boolean;
}

/** The document menu's items: the two copy items with a selection, else select all, undo and redo. */
export function docMenuItems(viewId: number, hasSelection: boolean, ops: DocMenuOps): MenuItem[] {
  if (hasSelection) {
    return [
      { label: translate('doc.copyMarkdown'), keys: 'Ctrl+C', disabled: !ops.copyAs, run: () => ops.copyAs?.(true) },
      {
        label: translate('doc.copyText'),
        keys: `Ctrl+${translate('common.keyShift')}+C`,
        disabled: !ops.copyAs,
        run: () => ops.copyAs?.(false),
      },
    ];
  }
  return [
    {
      label: translate('menu.selectAll'),
      keys: 'Ctrl+A',
      disabled: !ops.hasActiveTab || !ops.selectDocument,
      run: () => ops.selectDocument?.(viewId),
    },
    { label: translate('common.undo'), keys: 'Ctrl+Z', disabled: !ops.canUndo || !ops.undoRedo, run: () => ops.undoRedo?.(false) },
    { label: translate('common.redo'), keys: 'Ctrl+Y', disabled: !ops.canRedo || !ops.undoRedo, run: () => ops.undoRedo?.(true) },
  ];
}

/** Whether the webview's own menu may show for a target: inside an input, a text area or editable content. */
export function allowsWebviewMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Node)) return false;
  const el = target instanceof Element ? target : target.parentElement;
  if (!el) return false;
  if (el.closest('input, textarea')) return true;
  return el instanceof HTMLElement && (el.isContentEditable || !!el.closest('[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]'));
}

/** Cancels the webview's built-in context menu page-wide outside text fields and editable content. */
export function useWebviewMenuGuard(): void {
  useEffect(() => {
    const guard = (e: MouseEvent) => {
      if (!allowsWebviewMenu(e.target)) e.preventDefault();
    };
    document.addEventListener('contextmenu', guard);
    return () => document.removeEventListener('contextmenu', guard);
  }, []);
}
