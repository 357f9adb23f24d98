import { Download, PanelRight, RotateCcw, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent } from 'react';
import { applySettings } from '../common/apply';
import { currentWindow, listen } from '../common/bridge';
import { languageMeta } from '../common/i18n';
import { useUpdateCheck } from '../update/useUpdateCheck';
import { TOOLTIP_DELAY_MS } from '../workspace/ui/classes';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '../workspace/ui/Tooltip';
import { useAddedFonts } from '../common/fonts';
import { categoryRows } from './categoryRows';
import { addFonts, installedFonts, pickFontFiles, removeFontFamily } from './fonts/fontImport';
import { DirtyDot } from './controls/DirtyDot';
import { DetailPane } from './DetailPane';
import { LegalView } from './LegalView';
import type { LegalKind, RuleDraft, RowContext } from './rowContext';
import {
  SETTING_CATEGORIES,
  categoryFromFragment,
  flattenRows,
  isCategoryDirty,
  type CategoryId,
  type SettingGroup,
  type SettingRow,
} from './rowModel';
import { SettingRowView } from './SettingRowView';
import type { SettingsStore } from './settingsStore';
import { TranslateContext, translatorFor, useTranslate } from './translator';

export interface SettingsDialogProps {
  store: SettingsStore;
  /** The URL fragment without "#". */
  initialCategory: string;
  /** The user agent's word for the platform (the file-association row shows on Windows only). */
  userAgent?: string;
}

/** The row cursor's offset from a row whose style sets no `--cur-x`. */
const CURSOR_FALLBACK_X = 4;

const isTextField = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA');

/** The settings window's frame: title bar, categories, the page's rows, the detail pane and the footer. */
export function SettingsDialog({ store, initialCategory, userAgent = navigator.userAgent }: SettingsDialogProps) {
  const state = useSyncExternalStore(store.subscribe, store.get);
  const saved = state.saved!;
  const settings = state.draft ?? saved;
  const dirty = store.dirty();
  const tr = useMemo(() => translatorFor(settings.lang), [settings.lang]);

  const [category, setCategory] = useState<CategoryId>(() => categoryFromFragment(initialCategory));
  const [selected, setSelected] = useState<string | null>(null);
  // On the Skill page the detail pane follows the row under the pointer.
  const [hovered, setHovered] = useState<string | null>(null);
  const [view, setView] = useState<LegalKind | null>(null);
  const [paneShown, setPaneShown] = useState(true);
  const [ruleDraft, setRuleDraft] = useState<RuleDraft>({ prefix: '', dir: '' });
  const { updateText, updateBusy, onUpdateCheck } = useUpdateCheck();
  const fonts = useAddedFonts();
  const [installed, setInstalled] = useState<string[]>([]);
  const [adding, setAdding] = useState(false);
  const [dropdown, setDropdown] = useState<string | null>(null);

  const listRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const cursorRef = useRef<HTMLDivElement>(null);
  const sideRef = useRef<HTMLDivElement>(null);
  const startSize = useRef<{ w: number; h: number; pane: number } | null>(null);
  /** Whether the cursor may glide to its next place (no jump after no selection or a closed view). */
  const glide = useRef(false);

  const selectHeadingLevel = (level: string) => {
    setSelected(`marker-${level}`);
    requestAnimationFrame(() => {
      const list = listRef.current;
      const row = list?.querySelector<HTMLElement>(`[data-set-row="marker-${level}"]`);
      if (list && row) list.scrollTop = row.offsetTop - list.clientHeight / 2 + row.offsetHeight / 2;
    });
  };

  const ctx: RowContext = {
    settings,
    saved,
    setSettings: store.changeDraft,
    defaultPictDir: state.defaultPictDir,
    homeDir: state.homeDir,
    version: state.version,
    tr,
    openView: (kind) => setView(kind),
    ruleDraft,
    setRuleDraft,
    selectHeadingLevel,
    updateText,
    updateBusy,
    onUpdateCheck: () => void onUpdateCheck(),
    isWindows: userAgent.includes('Windows'),
    fonts,
    installed,
    adding,
    addFonts: () => {
      void (async () => {
        const paths = await pickFontFiles(tr('set.fonts'));
        if (paths.length === 0) return;
        setAdding(true);
        try {
          await addFonts(paths);
        } finally {
          setAdding(false);
        }
      })();
    },
    removeFamily: (family) => {
      const slots = (Object.keys(settings.fonts) as (keyof typeof settings.fonts)[]).filter((k) => settings.fonts[k] === family);
      if (slots.length > 0) {
        store.changeDraft((cur) => {
          const next = { ...cur.fonts };
          for (const k of slots) next[k] = '';
          return { ...cur, fonts: next };
        });
      }
      void removeFontFamily(family);
    },
    dropdown,
    setDropdown,
  };
  const groups: SettingGroup[] = categoryRows(category, ctx);
  const rows = flattenRows(groups);
  const selectedRow = rows.find((r) => r.id === selected) ?? null;
  const detailRow = (category === 'skill' && rows.find((r) => r.id === hovered)) || selectedRow;

  const selectCategory = (id: CategoryId) => {
    setCategory(id);
    setSelected(null);
    setHovered(null);
    setDropdown(null);
    setView(null);
    glide.current = false;
    if (listRef.current) listRef.current.scrollTop = 0;
  };
  const closeLegalView = () => {
    setView(null);
    glide.current = false;
  };

  const toggleDetailPane = () => {
    const next = !paneShown;
    setPaneShown(next);
    const size = startSize.current;
    if (size) {
      currentWindow()
        .setSize(next ? size.w : size.w - size.pane, size.h)
        .catch(() => undefined);
    }
  };

  // The document's keys: the listener is installed once and reads the latest render through a ref.
  const latest = useRef({ rows, selected, cancel: store.cancel, dropdown });
  useLayoutEffect(() => {
    latest.current = { rows, selected, cancel: store.cancel, dropdown };
  });
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const { rows: list, selected: sel, cancel, dropdown: openList } = latest.current;
      if (e.key === 'Escape') {
        e.preventDefault();
        if (openList !== null) setDropdown(null);
        else void cancel();
        return;
      }
      if (isTextField(e.target)) return;
      const i = list.findIndex((r) => r.id === sel);
      const row = i >= 0 ? list[i] : null;
      let handled = true;
      switch (e.key) {
        case 'ArrowDown':
          if (list.length) setSelected(list[i < 0 ? 0 : Math.min(list.length - 1, i + 1)].id);
          break;
        case 'ArrowUp':
          if (list.length) setSelected(list[i < 0 ? 0 : Math.max(0, i - 1)].id);
          break;
        case 'ArrowLeft':
          row?.left?.();
          break;
        case 'ArrowRight':
          row?.right?.();
          break;
        case 'Enter':
        case ' ':
          if (row?.enter && !(e.target instanceof HTMLButtonElement)) row.enter();
          else handled = false;
          break;
        default:
          handled = false;
      }
      if (handled) e.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  // The installed families, once per dialog.
  useEffect(() => {
    let live = true;
    void installedFonts().then((list) => {
      if (live) setInstalled(list);
    });
    return () => {
      live = false;
    };
  }, []);

  // Window close requests and a click on a main window's shade both mean Cancel.
  useEffect(() => {
    const offs = [
      listen('settings-close-request', () => void latest.current.cancel()),
      currentWindow().onCloseRequested(() => void latest.current.cancel()),
    ];
    return () => {
      for (const off of offs) off.then((f) => f(), () => undefined);
    };
  }, []);

  // The start size, once: the detail pane toggle narrows and widens the window from it.
  useEffect(() => {
    let live = true;
    const win = currentWindow();
    Promise.all([win.innerRect(), win.scaleFactor()])
      .then(([rect, scale]) => {
        if (!live) return;
        const pane = Math.round((sideRef.current?.offsetWidth || 270) * (scale > 0 ? scale : 1));
        startSize.current = { w: rect.width, h: rect.height, pane };
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  // After the render the draft is applied once more, so the page matches what it shows.
  useEffect(() => {
    applySettings(settings);
  }, [settings]);

  // The row cursor beside the selected row.
  useLayoutEffect(() => {
    const cursor = cursorRef.current;
    const body = bodyRef.current;
    if (!cursor || !body) return;
    const row = selected
      ? ([...body.querySelectorAll<HTMLElement>('[data-set-row]')].find((e) => e.dataset.setRow === selected) ?? null)
      : null;
    if (!row || view) {
      cursor.removeAttribute('data-glide');
      cursor.style.opacity = '0';
      glide.current = false;
      return;
    }
    const box = row.getBoundingClientRect();
    const base = body.getBoundingClientRect();
    const x = parseFloat(getComputedStyle(row).getPropertyValue('--cur-x')) || CURSOR_FALLBACK_X;
    const left = box.left - base.left + x;
    const top = box.top - base.top + body.scrollTop + box.height * 0.3;
    if (glide.current) cursor.setAttribute('data-glide', '');
    else cursor.removeAttribute('data-glide');
    cursor.style.transform = `translate(${left}px, ${top}px)`;
    cursor.style.height = `${box.height * 0.4}px`;
    cursor.style.opacity = '1';
    glide.current = true;
  });

  // The scroll mark: the list narrows its right padding while it scrolls.
  useLayoutEffect(() => {
    const list = listRef.current;
    const body = bodyRef.current;
    if (!list || !body) return;
    const mark = () => body.toggleAttribute('data-scroll', list.scrollHeight > list.clientHeight);
    mark();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(mark);
    ro.observe(list);
    if (list.firstElementChild) ro.observe(list.firstElementChild);
    return () => ro.disconnect();
  });

  // A press on the title bar (not on its buttons) moves the window once the mouse moves with it.
  const pressed = useRef(false);
  const onTitleMouseDown = (e: MouseEvent) => {
    pressed.current = e.button === 0 && !(e.target as HTMLElement).closest('button');
  };
  const onTitleMouseMove = (e: MouseEvent) => {
    if (!pressed.current || (e.buttons & 1) === 0) {
      pressed.current = false;
      return;
    }
    pressed.current = false;
    currentWindow()
      .startDragging()
      .catch(() => undefined);
  };

  const upper = languageMeta(settings.lang).upper;
  return (
    <TranslateContext.Provider value={tr}>
      <TooltipProvider delayDuration={TOOLTIP_DELAY_MS}>
        <div className="set-dlg" data-upper={upper ? '' : undefined}>
          <header
            className="set-title"
            data-drag-region="deep"
            onMouseDown={onTitleMouseDown}
            onMouseMove={onTitleMouseMove}
            onMouseUp={() => (pressed.current = false)}
          >
            <span className="set-ttl">{tr('common.settings')}</span>
            <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
              <TooltipTrigger asChild>
                <button
                  type="button"
                  className="set-hbtn"
                  data-detail-toggle=""
                  aria-label={tr('set.detailPane')}
                  data-on={paneShown ? '' : undefined}
                  onClick={toggleDetailPane}
                >
                  <PanelRight aria-hidden="true" />
                </button>
              </TooltipTrigger>
              <TooltipContent side="bottom">{tr('set.detailPane')}</TooltipContent>
            </Tooltip>
            <button type="button" className="set-hbtn" data-set-close="" aria-label={tr('common.close')} onClick={() => void store.cancel()}>
              <X aria-hidden="true" />
            </button>
          </header>
          <div className="set-cols">
            <nav className="set-pane">
              {SETTING_CATEGORIES.map((c) => (
                <button
                  key={c.id}
                  type="button"
                  className="set-pbtn"
                  data-set-cat={c.id}
                  data-on={c.id === category ? '' : undefined}
                  onClick={() => selectCategory(c.id)}
                >
                  <span className="set-pname">{tr(c.label)}</span>
                  {isCategoryDirty(c.id, state.draft, saved) ? <DirtyDot /> : null}
                </button>
              ))}
            </nav>
            {view ? (
              <LegalView kind={view} onBack={closeLegalView} />
            ) : (
              <>
                <div className="set-main">
                  <div className="set-body" ref={bodyRef}>
                    <div
                      className="set-list"
                      data-cat={category}
                      ref={listRef}
                      onMouseOver={(e) => {
                        const row = (e.target as Element).closest('[data-set-row]');
                        if (row) setHovered(row.getAttribute('data-set-row'));
                      }}
                      onMouseLeave={() => setHovered(null)}
                    >
                      <div className="set-list-in">
                        {groups.map((g, gi) => (
                          <GroupView key={gi} group={g} selected={selected} onSelect={(r) => setSelected(r.id)} />
                        ))}
                      </div>
                    </div>
                    <div className="set-cur" ref={cursorRef} aria-hidden="true" />
                  </div>
                </div>
                {paneShown ? (
                  <div className="set-side-wrap" ref={sideRef}>
                    <DetailPane row={detailRow} settings={settings} onSelectLevel={selectHeadingLevel} />
                  </div>
                ) : null}
              </>
            )}
          </div>
          <footer className="set-footer">
            <button type="button" className="set-fbtn" data-set-reset="" onClick={store.reset}>
              <RotateCcw aria-hidden="true" />
              {tr('set.resetAll')}
            </button>
            <button type="button" className="set-fbtn" data-set-export="" onClick={() => void store.exportSettings()}>
              <Download aria-hidden="true" />
              {tr('set.export')}
            </button>
            <button type="button" className="set-fbtn" data-set-cancel="" onClick={() => void store.cancel()}>
              {tr('common.cancel')}
            </button>
            <button
              type="button"
              className="set-save"
              data-set-save=""
              disabled={!dirty || state.saving}
              onClick={() => void store.commit()}
            >
              {tr('common.save')}
            </button>
          </footer>
        </div>
      </TooltipProvider>
    </TranslateContext.Provider>
  );
}

function GroupView({ group, selected, onSelect }: { group: SettingGroup; selected: string | null; onSelect: (row: SettingRow) => void }) {
  const t = useTranslate();
  const rowView = (r: SettingRow) => <SettingRowView key={r.id} row={r} selected={r.id === selected} onSelect={onSelect} />;
  return (
    <div className={group.wide ? 'set-grp set-grp-wide' : 'set-grp'}>
      {group.intro ? <p className="set-intro">{t(group.intro)}</p> : null}
      {group.title ? <h2 className="set-sec">{t(group.title)}</h2> : null}
      {group.table ? (
        <div className="set-tbl">
          {group.table.columns.length > 0 ? (
            <div className="set-colhd">
              {group.table.columns.map((c) => (
                <span key={c}>{t(c)}</span>
              ))}
            </div>
          ) : null}
          {group.table.rows.map(rowView)}
        </div>
      ) : null}
      {(group.groups ?? []).map((sub, i) => (
        <div className="set-lvgrp" key={i}>
          <div className="set-lvname" data-on={sub.rows.some((r) => r.id === selected) ? '' : undefined}>
            {t(sub.name)}
          </div>
          <div className="set-lvrows">{sub.rows.map(rowView)}</div>
        </div>
      ))}
      {(group.rows ?? []).map(rowView)}
    </div>
  );
}
