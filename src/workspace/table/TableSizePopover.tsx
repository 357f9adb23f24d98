/**
 * The size box of a new table: rows (the header counts) and columns. Enter in a field or the button inserts; Escape
 * closes. Keys typed here stay here.
 */
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { Check } from 'lucide-react';
import { translate } from '../../common/i18n';
import { TOOLTIP_DELAY_MS } from '../ui/classes';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/Tooltip';
import { clampTableSize, TABLE_COLUMNS, TABLE_ROWS } from './ops';

export interface TableSizePopoverProps {
  x: number;
  y: number;
  /** Enter or the button, with the clamped size. */
  onInsert: (rows: number, columns: number) => void;
  /** Escape. */
  onClose: () => void;
}

export function TableSizePopover({ x, y, onInsert, onClose }: TableSizePopoverProps) {
  const rows = useRef<HTMLInputElement>(null);
  const columns = useRef<HTMLInputElement>(null);

  useEffect(() => {
    rows.current?.focus();
    rows.current?.select();
  }, []);

  const confirm = () => {
    const r = clampTableSize(rows.current?.value ?? '', TABLE_ROWS);
    const c = clampTableSize(columns.current?.value ?? '', TABLE_COLUMNS);
    onInsert(r, c);
  };

  const keyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === 'Enter') {
      e.preventDefault();
      confirm();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  };

  // The engine's spin buttons ignore the theme (a white box on dark): the fields take typed numbers.
  const field =
    'h-7 w-12 rounded-sm border border-border bg-background px-1.5 text-sm outline-none focus:border-(--md-accent) [appearance:textfield] [&::-webkit-inner-spin-button]:appearance-none [&::-webkit-outer-spin-button]:appearance-none';
  return (
    <div
      data-edit-ui=""
      data-table-size=""
      role="dialog"
      className="fixed z-40 flex items-center gap-2 rounded-md border border-border bg-popover px-2 py-1.5 text-sm text-popover-foreground shadow-float"
      style={{ left: x, top: y }}
      onKeyDown={keyDown}
    >
      <label className="flex items-center gap-1.5">
        {translate('edit.rowLabel')}
        <input
          ref={rows}
          data-table-rows=""
          type="number"
          min={TABLE_ROWS.min}
          max={TABLE_ROWS.max}
          defaultValue={2}
          className={field}
          onFocus={(e) => e.currentTarget.select()}
        />
      </label>
      <label className="flex items-center gap-1.5">
        {translate('edit.columnLabel')}
        <input
          ref={columns}
          data-table-cols=""
          type="number"
          min={TABLE_COLUMNS.min}
          max={TABLE_COLUMNS.max}
          defaultValue={2}
          className={field}
          onFocus={(e) => e.currentTarget.select()}
        />
      </label>
      <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
        <TooltipTrigger asChild>
          <button
            type="button"
            data-table-insert=""
            aria-label={translate('edit.insert')}
            className="inline-flex size-7 items-center justify-center rounded-sm text-(--md-accent) outline-none hover:bg-accent"
            onMouseDown={(e) => e.preventDefault()}
            onClick={confirm}
          >
            <Check size={18} strokeWidth={2} />
          </button>
        </TooltipTrigger>
        <TooltipContent side="bottom">{translate('edit.insert')}</TooltipContent>
      </Tooltip>
    </div>
  );
}
