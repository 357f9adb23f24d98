/**
 * The document rail: a translucent band across the top right of a document column with the fold handle, the zoom
 * controls and the tool items, and the panel that hangs from it. The overlay covers the whole column and passes
 * pointer events only to its controls.
 */
import {
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
  type RefObject,
} from 'react';
import { flushSync } from 'react-dom';
import * as Tip from '@radix-ui/react-tooltip';
import { ChevronLeft, ChevronRight, FileSliders, List, Lock, LockOpen, Minus, Plus, RotateCcwClock, Volume2 } from 'lucide-react';
import {
  FLASH_MS,
  RAIL_FILL_OPACITY,
  RAIL_H,
  RAIL_ITEM_TOP,
  RAIL_PANEL_BOX,
  RAIL_TAB_W,
  RAIL_ZOOM_TOP,
  SCROLLBAR_W,
  ZOOM_MAX,
  ZOOM_MIN,
  railItemRight,
} from '../../common/constants';
import { translate, useLanguage, type I18nKey } from '../../common/i18n';
import type { TtsSettings } from '../../common/settings';
import type { Tab } from '../model';
import { TtsPanel, useTtsSnapshot } from '../tts/TtsPanel';
import type { PeekMode, RailFlash } from './signals';
import { railGeometry, railIndex, type RailState } from './state';
import { TocPanel } from './TocPanel';
import { HistoryPanel } from '../history/VerPanel';
import type { RailAction } from './useRail';
import { zoomPercent } from './zoom';

/** Hover delay of the rail's tooltips, ms. */
const TIP_DELAY_MS = 400;

/** Animation time of the band and the handle, s. */
const SHAPE_S = 0.2;

export interface DocRailProps {
  /** The column's active tab; the rail is drawn only for a loaded one (with a source). */
  tab: Tab;
  viewId: number;
  /** The window's open panel when it belongs to this view, else null. */
  rail: RailState | null;
  onRail: (action: RailAction, index?: number) => void;
  railFlash: RailFlash | null;
  /** The column's scroll area. */
  scrollRef: RefObject<HTMLElement | null>;
  collapsedSet: ReadonlySet<string>;
  onToggleSection: (path: string, id: string) => void;
  tocDepth: number;
  onTocDepth: (depth: number) => void;
  /** The read-aloud preferences and their store (partial preferences merged into them). */
  tts: TtsSettings;
  onTts: (patch: Partial<TtsSettings>) => void;
  /** The document's zoom. */
  zoom: number;
  onZoom: (direction: 1 | -1) => void;
  folded: boolean;
  /** The window's peek mode, or null. */
  peek: PeekMode | null;
  onFold: () => void;
  onPeekHover: (over: boolean) => void;
}

/** A control with its tooltip below it. */
function Tipped({ tip, children }: { tip: string; children: ReactNode }) {
  return (
    <Tip.Root>
      <Tip.Trigger asChild>{children}</Tip.Trigger>
      <Tip.Portal>
        <Tip.Content side="bottom" sideOffset={2} className="tip tip-label" data-rail-tip="">
          {tip}
        </Tip.Content>
      </Tip.Portal>
    </Tip.Root>
  );
}

/** Style variables of the refusal flash. */
const flashVars = {
  '--flash-hold': `${FLASH_MS.hold}ms`,
  '--flash-shake': `${FLASH_MS.shake}ms`,
  '--flash-rip': `${FLASH_MS.rip}ms`,
  '--flash-rip-gap': `${FLASH_MS.ripGap}ms`,
} as CSSProperties;

interface ItemProps {
  index: number;
  label: I18nKey;
  icon: ReactNode;
  attrs: Record<string, string | undefined>;
  selected: boolean;
  /** Time of the refusal flash on this item, or null. */
  flashT: number | null;
  flashAttr?: string;
  /** A colour of the item's own (read-aloud while reading), over the chosen item's. */
  tint?: string;
  onClick: () => void;
}

function RailItem({ index, label, icon, attrs, selected, flashT, flashAttr, tint, onClick }: ItemProps) {
  const text = translate(label);
  const flashing = flashT !== null && flashAttr !== undefined;
  return (
    <Tipped tip={text}>
      <button
        // A new flash re-creates the item so its animation starts again.
        key={flashing ? `flash-${flashT}` : 'still'}
        type="button"
        aria-label={text}
        data-rail-item=""
        data-rail-sel={selected ? '' : undefined}
        {...attrs}
        {...(flashing ? { [flashAttr]: '' } : {})}
        className="pointer-events-auto grid place-items-center outline-none"
        style={{
          // Inline: the chosen item's underline rule makes it a positioning parent.
          position: 'absolute',
          top: RAIL_ITEM_TOP,
          right: railItemRight(index),
          width: 32,
          height: 36,
          color: tint ?? (selected ? 'var(--app-text)' : 'var(--rail-ico)'),
        }}
        onClick={onClick}
      >
        <span className="grid place-items-center [&>svg]:size-[22px]">{icon}</span>
        {flashing ? (
          <>
            <span className="rail-rip" />
            <span className="rail-rip" />
          </>
        ) : null}
      </button>
    </Tipped>
  );
}

/** The rail of one document column. */
export function DocRail(props: DocRailProps) {
  useLanguage();
  const { tab, rail, folded, peek, railFlash, zoom } = props;
  const root = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  const shownSize = useRef(size);

  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const measure = () => {
      const w = el.clientWidth;
      const h = el.clientHeight;
      setSize((old) => (old && old.w === w && old.h === h ? old : { w, h }));
    };
    if (typeof ResizeObserver === 'undefined') {
      measure();
      return;
    }
    // The observer's first report comes once the page is laid out, before it is painted: reading the size there
    // costs nothing, where reading it now would lay out a document still being mounted. The rail is drawn at once,
    // in the same frame.
    const ro = new ResizeObserver(() => flushSync(measure));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // The render right after a size change does not animate the shape.
  const animate = shownSize.current === size;
  useLayoutEffect(() => {
    shownSize.current = size;
  });

  const open = rail !== null;
  const peekShown = folded ? peek : null;
  const g = railGeometry(size?.w ?? 0, size?.h ?? 0, { open, folded, peek: peekShown });
  const transition = animate ? `d ${SHAPE_S}s, opacity ${SHAPE_S}s` : 'none';
  const handleTransition = animate
    ? `left ${SHAPE_S}s, width ${SHAPE_S}s, padding ${SHAPE_S}s, clip-path ${SHAPE_S}s`
    : 'none';

  const flashFor = (key: RailFlash['key']) => (railFlash && railFlash.path === tab.path && railFlash.key === key ? railFlash.t : null);
  const click = (index: number) => (rail?.sel === index ? props.onRail('close') : props.onRail('decide', index));
  const tocIndex = railIndex('toc');
  const lockIndex = railIndex('lock');
  const ttsIndex = railIndex('tts');
  const docsetIndex = railIndex('docset');
  const tts = useTtsSnapshot();
  const reading = tts.path === tab.path && tts.state !== 'stopped' ? tts.state : undefined;
  const hisIndex = railIndex('his');

  return (
    <Tip.Provider delayDuration={TIP_DELAY_MS} disableHoverableContent>
      <div
        ref={root}
        data-rail=""
        data-rail-state={open ? 'detail' : 'closed'}
        data-rail-folded={folded ? '' : undefined}
        data-rail-peek={peekShown ?? undefined}
        className="pointer-events-none absolute inset-0 z-20 overflow-hidden"
        style={flashVars}
        onPointerOver={() => props.onPeekHover(true)}
        onPointerOut={(e) => {
          const to = e.relatedTarget;
          if (!(to instanceof Node) || !e.currentTarget.contains(to)) props.onPeekHover(false);
        }}
      >
        {/* The items are there from the first rendering (they are placed from the right); what is placed by the
            rail's width (its shape, the fold handle, the zoom controls) waits for the size, which comes before the
            first paint. */}
        {size ? (
          <>
            <svg className="absolute inset-0" width={size.w} height={size.h} aria-hidden="true">
              <path
                d={g.shape}
                fill="var(--rail-fill)"
                fillOpacity={RAIL_FILL_OPACITY}
                className="pointer-events-auto"
                style={{ d: `path("${g.shape}")`, transition } as CSSProperties}
              />
              <path
                d={g.edge}
                fill="none"
                stroke="var(--app-line, var(--doc-line))"
                strokeWidth={1.5}
                strokeOpacity={open ? 1 : 0}
                style={{ d: `path("${g.edge}")`, transition } as CSSProperties}
              />
            </svg>
            {folded && peekShown ? (
              <div
                data-rail-peek-pad=""
                className="pointer-events-auto absolute top-0"
                style={{ left: g.left, width: g.width, height: RAIL_H }}
              />
            ) : null}
            <Tipped tip={translate(folded ? 'doc.expandMenu' : 'doc.collapseMenu')}>
              <button
                type="button"
                aria-label={translate(folded ? 'doc.expandMenu' : 'doc.collapseMenu')}
                data-rail-fold={folded ? 'folded' : 'open'}
                className="rail-hdl pointer-events-auto absolute top-0 grid place-items-center"
                style={{
                  left: g.left - g.handlePad,
                  width: RAIL_TAB_W + g.handlePad,
                  paddingLeft: g.handlePad,
                  height: RAIL_H,
                  clipPath: g.handleClip ?? undefined,
                  transition: handleTransition,
                }}
                onClick={props.onFold}
              >
                {folded ? <ChevronLeft className="size-4" /> : <ChevronRight className="size-4" />}
              </button>
            </Tipped>
            <ZoomControls width={g.width} zoom={zoom} onZoom={props.onZoom} />
          </>
        ) : null}
        <RailItem
          index={tocIndex}
          label="doc.toc"
          icon={<List />}
          attrs={{ 'data-toc-btn': '' }}
          selected={rail?.sel === tocIndex}
          flashT={null}
          onClick={() => click(tocIndex)}
        />
        <RailItem
          index={hisIndex}
          label="doc.changeHistory"
          icon={<RotateCcwClock />}
          attrs={{ 'data-ver-btn': '' }}
          selected={rail?.sel === hisIndex}
          flashT={flashFor('his')}
          flashAttr="data-his-flash"
          onClick={() => click(hisIndex)}
        />
        <RailItem
          index={lockIndex}
          label={tab.locked ? 'doc.editLocked' : 'doc.editable'}
          icon={tab.locked ? <Lock /> : <LockOpen />}
          attrs={{ 'data-lock-btn': '', 'data-lock-state': tab.locked ? 'locked' : 'unlocked' }}
          selected={false}
          flashT={flashFor('lock')}
          flashAttr="data-lock-flash"
          onClick={() => click(lockIndex)}
        />
        <RailItem
          index={ttsIndex}
          label="doc.tts"
          icon={<Volume2 />}
          attrs={{ 'data-tts-btn': '', 'data-tts-state': reading }}
          selected={rail?.sel === ttsIndex}
          flashT={null}
          tint={reading ? 'var(--tts-on)' : undefined}
          onClick={() => click(ttsIndex)}
        />
        <RailItem
          index={docsetIndex}
          label="common.documentSettings"
          icon={<FileSliders />}
          attrs={{ 'data-docset-btn': '' }}
          selected={false}
          flashT={null}
          onClick={() => click(docsetIndex)}
        />
        {rail?.detail === 'tts' ? (
          <div
            className="pointer-events-auto absolute overflow-y-auto"
            data-rail-panel="tts"
            style={{ top: RAIL_PANEL_BOX.top, right: RAIL_PANEL_BOX.right, width: RAIL_PANEL_BOX.width, bottom: 16 }}
          >
            <TtsPanel
              tab={tab}
              viewId={props.viewId}
              scrollRef={props.scrollRef}
              tts={props.tts}
              onTts={props.onTts}
              onClose={() => props.onRail('close')}
            />
          </div>
        ) : null}
        {rail?.detail === 'toc' ? (
          <div
            className="pointer-events-auto absolute overflow-y-auto"
            data-rail-panel="toc"
            style={{
              top: RAIL_PANEL_BOX.top,
              right: RAIL_PANEL_BOX.right,
              width: RAIL_PANEL_BOX.width,
              bottom: 16,
            }}
          >
            <TocPanel
              tab={tab}
              scrollRef={props.scrollRef}
              depth={props.tocDepth}
              onDepth={props.onTocDepth}
              onClose={() => props.onRail('close')}
              collapsedSet={props.collapsedSet}
              onToggleSection={props.onToggleSection}
            />
          </div>
        ) : null}
        {rail?.detail === 'his' ? (
          <div
            className="pointer-events-auto absolute overflow-y-auto"
            data-rail-panel="his"
            style={{ top: RAIL_PANEL_BOX.top, right: RAIL_PANEL_BOX.right, width: RAIL_PANEL_BOX.width, bottom: 16 }}
          >
            <HistoryPanel tab={tab} onClose={() => props.onRail('close')} />
          </div>
        ) : null}
      </div>
    </Tip.Provider>
  );
}

/**
 * Zoom out (at 28 from the band's left edge, 24 wide), the zoom as a percentage (at 52, 40 wide), zoom in (at 92, 24
 * wide). Placed by their right edges, so they slide with the band when it widens.
 * @param width the band's width
 */
function ZoomControls({ width, zoom, onZoom }: { width: number; zoom: number; onZoom: (d: 1 | -1) => void }) {
  const right = (at: number, w: number) => width + SCROLLBAR_W - at - w;
  const cls = 'pointer-events-auto absolute grid h-6 place-items-center text-(--rail-ico) disabled:opacity-40';
  return (
    <>
      <Tipped tip={translate('doc.zoomOutTip')}>
        <button
          type="button"
          aria-label={translate('doc.zoomOut')}
          data-zoom-btn="out"
          disabled={zoom <= ZOOM_MIN}
          className={cls}
          style={{ top: RAIL_ZOOM_TOP, right: right(28, 24), width: 24 }}
          onClick={() => onZoom(-1)}
        >
          <Minus className="size-4" />
        </button>
      </Tipped>
      <Tipped tip={translate('doc.zoomPctTip')}>
        <span
          data-zoom-btn="pct"
          className="pointer-events-auto absolute grid h-6 place-items-center text-xs tabular-nums text-(--rail-ico)"
          style={{ top: RAIL_ZOOM_TOP, right: right(52, 40), width: 40 }}
        >
          {zoomPercent(zoom)}
        </span>
      </Tipped>
      <Tipped tip={translate('doc.zoomInTip')}>
        <button
          type="button"
          aria-label={translate('doc.zoomIn')}
          data-zoom-btn="in"
          disabled={zoom >= ZOOM_MAX}
          className={cls}
          style={{ top: RAIL_ZOOM_TOP, right: right(92, 24), width: 24 }}
          onClick={() => onZoom(1)}
        >
          <Plus className="size-4" />
        </button>
      </Tipped>
    </>
  );
}
