/**
 * The block menu of an empty edited paragraph or new block: "Add table" (through the size box) and "Add horizontal
 * rule". It shows above the block while the block is empty and hides as soon as it holds text.
 */
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { Minus, Table } from 'lucide-react';
import { translate, useLanguage } from '../../common/i18n';
import { windowScale } from '../../render';
import { findTab } from '../model';
import { insertNewBlock } from '../table/tableEdit';
import { TableSizePopover } from '../table/TableSizePopover';
import { TOOLTIP_DELAY_MS } from '../ui/classes';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/Tooltip';
import { useWindowState } from '../windowStore';
import { placeCaret } from './caret';
import type { EditController } from './controller';
import { sessionOf, type EditSession } from './editSession';

/** Height above the block's top where the menu stands. */
const ABOVE_PX = 34;

/** Whether a session may get the menu: an edited paragraph, a new block, or a new block after a list item. */
export const offersBlockMenu = (session: EditSession | null, element: Element | null): boolean =>
  !!session &&
  !!element &&
  ((session.kind === 'block' && element.tagName === 'P') || (session.kind === 'insert' && (!session.cont || session.cont.tag === 'LI')));

export function BlockMenu({ edit }: { edit: EditController }) {
  useLanguage();
  const { store } = edit;
  const editing = useWindowState(store, (s) => s.editing);
  const session = sessionOf(editing);
  const seq = useWindowState(store, (s) => (session ? (findTab(s.views, session.path)?.tab.seq ?? 0) : 0));
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [sizeBox, setSizeBox] = useState<{ x: number; y: number } | null>(null);

  // A new or changed session closes both; the menu then follows the block's emptiness.
  useEffect(() => {
    setMenu(null);
    setSizeBox(null);
  }, [session]);

  const check = useCallback(() => {
    const element = edit.editedElement(session);
    if (!offersBlockMenu(session, element)) return void setMenu(null);
    if ((element!.textContent ?? '').trim() !== '') {
      setMenu(null);
      setSizeBox(null);
      return;
    }
    const r = element!.getBoundingClientRect();
    const z = windowScale(element);
    const x = r.left * z;
    const y = r.top * z - ABOVE_PX;
    setMenu((now) => (now && now.x === x && now.y === y ? now : { x, y }));
  }, [edit, session]);

  useEffect(() => {
    if (!session) return;
    check();
    // The block is prepared by the view once its rendering is there.
    const frame = requestAnimationFrame(check);
    document.addEventListener('input', check, true);
    document.addEventListener('scroll', check, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('input', check, true);
      document.removeEventListener('scroll', check, true);
    };
  }, [session, seq, check]);

  if (!session || !menu) return null;
  if (sizeBox) {
    // Closed without a table, the typing goes back to the block.
    const close = () => {
      setSizeBox(null);
      const element = edit.editedElement(session);
      if (!element) return;
      element.focus({ preventScroll: true });
      placeCaret(element, 'end');
    };
    return (
      <TableSizePopover
        x={sizeBox.x}
        y={sizeBox.y}
        onClose={close}
        onInsert={(rows, columns) => {
          setSizeBox(null);
          insertNewBlock(edit, { rows, columns });
        }}
      />
    );
  }
  return (
    <div
      data-edit-ui=""
      data-block-menu=""
      className="fixed z-40 flex items-center gap-1 rounded-md border border-border bg-popover p-0.5 text-popover-foreground shadow-float"
      style={{ left: menu.x, top: menu.y }}
      // The caret stays in the block.
      onMouseDown={(e) => e.preventDefault()}
    >
      <MenuButton name="table" label={translate('edit.addTable')} onPress={() => setSizeBox(menu)}>
        <Table size={18} strokeWidth={1.8} />
      </MenuButton>
      <MenuButton name="rule" label={translate('edit.addHorizontalRule')} onPress={() => insertNewBlock(edit, 'rule')}>
        <Minus size={18} strokeWidth={1.8} />
      </MenuButton>
    </div>
  );
}

function MenuButton(props: { name: string; label: string; onPress: () => void; children: ReactNode }) {
  return (
    <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
      <TooltipTrigger asChild>
        <button
          type="button"
          tabIndex={-1}
          data-block-add={props.name}
          aria-label={props.label}
          className="inline-flex h-7 items-center justify-center gap-1 rounded-sm px-1.5 text-xs text-(--app-text-2) outline-none hover:bg-accent"
          onClick={props.onPress}
        >
          {props.children}
          <span>{props.label}</span>
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{props.label}</TooltipContent>
    </Tooltip>
  );
}
