/** Constants shared by the workspace, the renderer and the settings page. */

/** Title of every native message box and question; prefix of the application line in reports. */
export const APP_TITLE = 'Lorvex';

/** Image file extensions (lower case): the insert-image filter and `isImagePath`. */
export const IMAGE_EXTENSIONS: readonly string[] = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp'];

/** Document extensions (lower case): the open and save-as filters and `isMarkdownPath`. */
export const MARKDOWN_EXTENSIONS: readonly string[] = ['md', 'markdown'];

/** Views per window at most; also the number of views restored from a session. */
export const MAX_VIEWS = 4;

/** Period of the session save (10 minutes). */
export const SESSION_SAVE_MS = 600_000;

/** Smallest width of a view while a divider is dragged. */
export const MIN_PANE_PX = 160;

/** Id of the first view of a window; restored views are numbered from it. */
export const FIRST_VIEW_ID = 1;

/** Undo steps kept per document (the oldest is dropped). */
export const UNDO_DEPTH = 100;

/** Change-history versions kept per document (the oldest is dropped). */
export const MAX_VERSIONS = 50;

/** Placeholder typed into an edited block where text with line breaks is inserted; replaced at commit. */
export const INSERT_MARK = '\uE000';

/** Default offset of the hint bubble from its anchor point, pixels. */
export const HINT_OFFSET = { x: 8, y: -34 } as const;

/** Limits of the document zoom. */
export const ZOOM_MIN = 0.3;
export const ZOOM_MAX = 2;

/** Band of fine zoom steps. */
export const ZOOM_FINE = { min: 0.8, max: 1.2, step: 0.02 } as const;

/** Zoom step outside `ZOOM_FINE`. */
export const ZOOM_STEP = 0.05;

export type RailItemId = 'toc' | 'his' | 'lock' | 'tts' | 'docset';

/** Items of the document rail, in order, with the names counted in usage statistics. */
export const RAIL_ITEMS: readonly { readonly id: RailItemId; readonly usage: string }[] = [
  { id: 'toc', usage: 'toc' },
  { id: 'his', usage: 'history' },
  { id: 'lock', usage: 'lock_toggle' },
  { id: 'tts', usage: 'tts' },
  { id: 'docset', usage: 'doc_settings' },
];

/** Width of the document scrollbar (`--sb-w`) and right inset of the rail, pixels. */
export const SCROLLBAR_W = 14;

/** Width of the rail with a detail panel open or all items shown (`--pane-w`), pixels. */
export const RAIL_PANEL_W = 294;

/** Width of the folded rail tab, pixels. */
export const RAIL_TAB_W = 20;

/** Width of a folded rail while only its zoom control shows: tab, gap, zoom control, gap. */
export const RAIL_ZOOM_W = 20 + 8 + 88 + 8;

/** How long a folded rail stays open after a zoom change (`zoom`) or after a flash (`all`), ms. */
export const RAIL_PEEK_MS = { zoom: 1_500, all: 5_500 } as const;

/** Height of the rail bar, pixels. */
export const RAIL_H = 44;

/** Depth of the curved left edge of the rail, pixels. */
export const RAIL_CURVE = 20;

/** Box of the rail's detail panels, pixels. */
export const RAIL_PANEL_BOX = { top: 56, right: 20, width: 282 } as const;

/** Fill opacity of the rail shape: opaque, the document's text must not show through the rail or its panels. */
export const RAIL_FILL_OPACITY = 1;

/** Top of the rail item buttons and of the zoom buttons, pixels. */
export const RAIL_ITEM_TOP = 4;
export const RAIL_ZOOM_TOP = 10;

/** Distance between neighbouring rail items, pixels. */
const RAIL_ITEM_PITCH = 34;

/** Right offset of rail item `i` (0-based), pixels. */
export function railItemRight(i: number): number {
  return SCROLLBAR_W + 8 + RAIL_ITEM_PITCH * (RAIL_ITEMS.length - 1 - i);
}

/**
 * Timings of the rail flash, ms
 * (style variables `--flash-hold`, `--flash-shake`, `--flash-rip`, `--flash-rip-gap`).
 */
export const FLASH_MS = { hold: 2_300, shake: 600, rip: 1_800, ripGap: 360 } as const;

/** A rail flash is cleared this long after it was raised. */
export const FLASH_CLEAR_MS = Math.max(FLASH_MS.hold, FLASH_MS.ripGap + FLASH_MS.rip);

/** Time after start before the agent-skill bar may show (20 minutes). */
export const SKILL_BAR_DELAY_MS = 1_200_000;

/** Drag data type of tab drags: the dragged paths joined by "\n". */
export const TAB_DRAG_TYPE = 'application/x-lorvex-tab';
