/**
 * The floating editing interface of a window: the format toolbar over selected text, the link popover and the
 * image resizer. Rendered once by the window's root; every part carries `data-edit-ui`, so a press there neither
 * commits nor moves the open session.
 */
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type ChangeEvent, type ReactNode } from 'react';
import { ImageIcon } from 'lucide-react';
import { translate, useLanguage } from '../../common/i18n';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/Tooltip';
import { TOOLTIP_DELAY_MS } from '../ui/classes';
import type { EditOverlays, FormatToolbar } from './overlays';
import type { BlockKind } from './source';
import { ImageResizer } from './ImageResizer';

/** Keeps the toolbar in step with the page's selection (at most once a frame) and marks a selected rule. */
export function useFormatTracking(overlays: EditOverlays): void {
  useEffect(() => {
    let frame = 0;
    const track = () => {
      frame = 0;
      const sel = window.getSelection();
      markSelectedRule(sel);
      // The toolbar's own controls (the select, the link field) keep it as it is while they have the focus.
      if (document.activeElement?.closest('[data-edit-ui]')) return;
      overlays.set({ toolbar: overlays.toolbarFor(sel) });
    };
    const onChange = () => {
      if (!frame) frame = requestAnimationFrame(track);
    };
    document.addEventListener('selectionchange', onChange);
    // The image selection's presses and keys come before every other handler.
    document.addEventListener('mousedown', overlays.imageMouseDown, true);
    document.addEventListener('keydown', overlays.imageKeyDown, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('selectionchange', onChange);
      document.removeEventListener('mousedown', overlays.imageMouseDown, true);
      document.removeEventListener('keydown', overlays.imageKeyDown, true);
    };
  }, [overlays]);
}

/** A rule selected as a whole node is outlined; every other rule loses the mark. */
function markSelectedRule(sel: Selection | null): void {
  let rule: Element | null = null;
  if (sel && sel.rangeCount > 0) {
    const r = sel.getRangeAt(0);
    const node = r.startContainer === r.endContainer && r.endOffset - r.startOffset === 1 ? r.startContainer.childNodes[r.startOffset] : null;
    if (node instanceof Element && node.tagName === 'HR') rule = node;
  }
  for (const hr of Array.from(document.querySelectorAll('hr[data-hr-selected]'))) if (hr !== rule) hr.removeAttribute('data-hr-selected');
  rule?.setAttribute('data-hr-selected', '');
}

export function EditOverlaysView({ overlays }: { overlays: EditOverlays }) {
  useLanguage();
  useFormatTracking(overlays);
  const { toolbar, link, image } = useSyncExternalStore(overlays.subscribe, overlays.get);
  return (
    <>
      {toolbar && !link ? <ToolbarView overlays={overlays} toolbar={toolbar} /> : null}
      {link ? <LinkPopoverView overlays={overlays} x={link.x} y={link.y} url={link.url} /> : null}
      {image ? (
        <ImageResizer
          key={image.live ? `live:${image.idx}` : `${image.kind}:${image.pos}:${image.idx}`}
          resolveImg={overlays.selectedImage}
          onCommit={overlays.resizeImage}
          onClose={overlays.clearImage}
        />
      ) : null}
    </>
  );
}

function ToolButton(props: { label: string; keys?: string[]; name: string; onPress: () => void; children: ReactNode }) {
  const name = props.keys ? `${props.label} (${props.keys.join('+')})` : props.label;
  return (
    <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
      <TooltipTrigger asChild>
        <button type="button" className="fmt-btn" data-fmt-btn={props.name} aria-label={name} tabIndex={-1} onClick={props.onPress}>
          {props.children}
        </button>
      </TooltipTrigger>
      <TooltipContent side="top">{props.keys ? `${props.label} ${props.keys.join('+')}` : props.label}</TooltipContent>
    </Tooltip>
  );
}

/** The block-type select's options: each kind and its label. */
const BLOCK_TYPES: [BlockKind, () => string][] = [
  ['p', () => translate('common.paragraph')],
  ...([1, 2, 3, 4, 5, 6] as const).map((n): [BlockKind, () => string] => [`h${n}`, () => translate('set.headingN', { n })]),
  ['li', () => translate('common.list')],
  ['ol', () => translate('edit.orderedList')],
  ['task', () => translate('edit.taskList')],
  ['quote', () => translate('edit.quote')],
  ['code', () => translate('edit.codeBlock')],
];

function ToolbarView({ overlays, toolbar }: { overlays: EditOverlays; toolbar: FormatToolbar }) {
  const ref = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => setHeight(ref.current?.offsetHeight ?? 0), [toolbar.kind]);
  const multi = toolbar.multi;
  const single = !multi;
  const style = (s: 'strong' | 'em' | 'del' | 'code', command: 'bold' | 'italic' | 'strikeThrough' | null) => () => {
    if (multi) overlays.toggleInlineStyle(multi, s);
    else if (command) overlays.sessionCommand(command);
    else overlays.toggleInlineCode();
  };
  const changeType = (e: ChangeEvent<HTMLSelectElement>) => {
    const kind = e.target.value as BlockKind;
    if (multi) {
      overlays.changeBlocksType(multi, kind);
      e.target.blur();
    } else overlays.edit.changeBlockType(kind);
  };
  return (
    <div
      ref={ref}
      data-edit-ui=""
      data-format-toolbar={toolbar.kind}
      className="fmt-bar"
      style={{ left: Math.max(8, Math.min(toolbar.x, window.innerWidth - 280)), top: Math.max(40, toolbar.y - 8) - height }}
      // Presses keep the selection and the focus in the document.
      onMouseDown={(e) => {
        if (!(e.target instanceof Element && e.target.closest('select'))) e.preventDefault();
      }}
    >
      {toolbar.kind !== 'cell' ? (
        <>
          <select className="fmt-select" data-block-type="" aria-label={translate('edit.blockType')} value={toolbar.type} onChange={changeType}>
            {BLOCK_TYPES.map(([value, label]) => (
              <option key={value} value={value}>
                {label()}
              </option>
            ))}
          </select>
          <span className="fmt-sep" aria-hidden="true" />
        </>
      ) : null}
      <ToolButton name="bold" label={translate('common.bold')} keys={single ? ['Ctrl', 'B'] : undefined} onPress={style('strong', 'bold')}>
        <b>B</b>
      </ToolButton>
      <ToolButton name="italic" label={translate('edit.italic')} keys={single ? ['Ctrl', 'I'] : undefined} onPress={style('em', 'italic')}>
        <i>I</i>
      </ToolButton>
      <ToolButton name="strike" label={translate('edit.strikethrough')} onPress={style('del', 'strikeThrough')}>
        <s>S</s>
      </ToolButton>
      <ToolButton name="code" label={translate('edit.inlineCode')} onPress={style('code', null)}>
        <span className="font-mono">{'</>'}</span>
      </ToolButton>
      {single ? (
        <>
          <ToolButton name="link" label={translate('common.link')} onPress={overlays.openLinkPopover}>
            <span>{translate('common.link')}</span>
          </ToolButton>
          <ToolButton name="image" label={translate('edit.insertImage')} onPress={() => void overlays.insertImageFromFile()}>
            <ImageIcon className="size-4" aria-hidden="true" />
          </ToolButton>
        </>
      ) : null}
    </div>
  );
}

function LinkPopoverView({ overlays, x, y, url }: { overlays: EditOverlays; x: number; y: number; url: string }) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const apply = () => {
    const r = input.current?.getBoundingClientRect();
    overlays.applyLink((input.current?.value ?? '').trim(), r ? { x: r.left, y: r.bottom } : undefined);
  };
  return (
    <div data-edit-ui="" data-link-popover="" className="fmt-bar link-pop" style={{ left: x, top: y }}>
      <label className="px-1 text-xs">
        URL:
        <input
          ref={input}
          defaultValue={url}
          className="link-input"
          spellCheck={false}
          onKeyDown={(e) => {
            // The field's keys are its own, not the document's.
            e.stopPropagation();
            if (e.key === 'Enter') {
              e.preventDefault();
              apply();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              overlays.closeLinkPopover();
            }
          }}
        />
      </label>
      <button type="button" className="fmt-btn px-2" data-link-apply="" onMouseDown={(e) => e.preventDefault()} onClick={apply}>
        {translate('common.apply')}
      </button>
    </div>
  );
}
