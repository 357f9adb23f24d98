/**
 * The popup of a table header's filter button: sort the column either way, and choose which of the column's values
 * stay shown. It changes nothing itself: every choice goes to its callbacks, which store it in the tab's table view.
 */
import { ArrowDownAZ, ArrowDownZA, Check, Minus } from 'lucide-react';
import { useLayoutEffect, useMemo, useRef, useState, type InputHTMLAttributes, type Ref } from 'react';
import { createPortal } from 'react-dom';
import { translate } from '../../common/i18n';
import { mergeClasses } from '../ui/classes';

/** Height of one row of the popup, px. */
const ROW_PX = 28;
/** Highest the value list grows before it scrolls, px. */
const LIST_MAX_PX = 280;
/** Height of everything but the value list, px (for placing the popup before it is measured). */
const FIXED_PX = 114;
/** Distance kept from the window's edges, px. */
const EDGE_PX = 8;

export interface ColumnFilterPopupProps {
  viewId: number;
  /** The table's `data-tbl`. */
  tableIndex: number;
  column: number;
  /** The tab's render serial: the anchor is measured again when the document is rendered anew. */
  renderCounter: number;
  /** The column's display texts, one per body row, duplicates included. */
  values: readonly string[];
  excluded: readonly string[];
  sortDir: 'asc' | 'desc' | null;
  onChange: (excluded: string[]) => void;
  onSort: (dir: 'asc' | 'desc') => void;
  onClose: () => void;
}

let collator: Intl.Collator | null = null;

/** Distinct values in the platform's order with numeric runs ("2" before "10"). */
export function distinctValues(values: readonly string[]): string[] {
  collator ??= new Intl.Collator(undefined, { numeric: true });
  return [...new Set(values)].sort(collator.compare);
}

/** The header cell the popup hangs from. */
function anchorCell(viewId: number, tableIndex: number, column: number): Element | null {
  const doc = document.querySelector(`[data-view-id="${viewId}"] .doc`);
  const table = [...(doc?.querySelectorAll('table[data-tbl]') ?? [])].find((t) => t.getAttribute('data-tbl') === String(tableIndex));
  return table?.querySelector(`th[data-term][data-col="${column}"]`) ?? null;
}

export function ColumnFilterPopup(props: ColumnFilterPopupProps) {
  const { viewId, tableIndex, column, renderCounter } = props;
  const [anchor, setAnchor] = useState<{ x: number; y: number } | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const box = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const measure = () => {
      const cell = anchorCell(viewId, tableIndex, column);
      const r = cell?.getBoundingClientRect();
      setAnchor(r ? { x: r.left, y: r.bottom } : null);
    };
    measure();
    window.addEventListener('scroll', measure, true);
    window.addEventListener('resize', measure);
    return () => {
      window.removeEventListener('scroll', measure, true);
      window.removeEventListener('resize', measure);
    };
  }, [viewId, tableIndex, column, renderCounter]);

  useLayoutEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      latest.current.onClose();
    };
    const press = (e: MouseEvent) => {
      const target = e.target as Element | null;
      if (box.current?.contains(target) || target?.closest?.('[data-tfilter]')) return;
      latest.current.onClose();
    };
    window.addEventListener('keydown', key, true);
    document.addEventListener('mousedown', press, true);
    return () => {
      window.removeEventListener('keydown', key, true);
      document.removeEventListener('mousedown', press, true);
    };
  }, []);

  const values = useMemo(() => distinctValues(props.values), [props.values]);
  const excluded = useMemo(() => new Set(props.excluded), [props.excluded]);
  const shownCount = values.filter((v) => !excluded.has(v)).length;
  const all = shownCount === values.length;
  const mixed = shownCount > 0 && !all;

  const allBox = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (allBox.current) allBox.current.indeterminate = mixed;
    // Its width is known once shown: shift it left so that it ends 8 px before the window's right edge.
    const pop = box.current;
    if (!pop || !anchor) return;
    const left = Math.max(EDGE_PX, anchor.x);
    const over = left + pop.getBoundingClientRect().width - (window.innerWidth - EDGE_PX);
    pop.style.left = `${over > 0 ? left - over : left}px`;
  });

  if (!anchor) return null;
  const height = FIXED_PX + Math.min(LIST_MAX_PX, ROW_PX * values.length);
  const top = Math.max(EDGE_PX, Math.min(anchor.y + 6, window.innerHeight - EDGE_PX - height));

  const toggle = (value: string, shown: boolean) => {
    const next = values.filter((v) => v !== value && excluded.has(v));
    if (shown) next.push(value);
    props.onChange(values.filter((v) => next.includes(v)));
  };

  const row = 'flex h-7 w-full items-center gap-2 rounded-sm px-2 text-left text-sm outline-none';
  const sortButton = (dir: 'asc' | 'desc') => {
    const Icon = dir === 'asc' ? ArrowDownAZ : ArrowDownZA;
    const pressed = props.sortDir === dir;
    return (
      <button
        type="button"
        data-tsort={dir}
        aria-pressed={pressed}
        className={mergeClasses(row, 'hover:bg-accent', pressed ? 'text-(--md-accent)' : 'text-(--app-text-2)')}
        onClick={() => props.onSort(dir)}
      >
        <Icon size={16} strokeWidth={1.8} />
        <span className="truncate">{translate(dir === 'asc' ? 'table.sortAsc' : 'table.sortDesc')}</span>
      </button>
    );
  };

  return createPortal(
    <div
      ref={box}
      data-edit-ui=""
      data-tfilter-pop=""
      role="dialog"
      className="fixed z-50 w-60 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-float"
      style={{ left: Math.max(EDGE_PX, anchor.x), top }}
      onMouseDown={(e) => e.stopPropagation()}
    >
      {sortButton('asc')}
      {sortButton('desc')}
      <div className="my-1 h-px bg-border" role="separator" />
      <label className={mergeClasses(row, 'cursor-pointer hover:bg-accent')}>
        <Box
          inputRef={allBox}
          data-tfilter-all=""
          checked={all}
          aria-checked={mixed ? 'mixed' : all}
          onChange={() => props.onChange(all ? [...values] : [])}
        />
        <span className="truncate">{translate('common.all')}</span>
      </label>
      <div className="my-1 h-px bg-border" role="separator" />
      <div className="overflow-y-auto" style={{ maxHeight: LIST_MAX_PX }}>
        {values.map((value) => {
          const shown = !excluded.has(value);
          return (
            <label key={value} className={mergeClasses(row, 'cursor-pointer hover:bg-accent')} title={value || undefined}>
              <Box data-tfilter-val={value} checked={shown} onChange={() => toggle(value, shown)} />
              <span className={mergeClasses('w-44 truncate', value === '' && 'text-muted-foreground')}>
                {value === '' ? translate('table.filterBlank') : value}
              </span>
            </label>
          );
        })}
      </div>
    </div>,
    document.body,
  );
}

/** A checkbox drawn in the app's colours (the platform's own is a bare white square on dark themes). */
function Box({ inputRef, ...rest }: InputHTMLAttributes<HTMLInputElement> & { inputRef?: Ref<HTMLInputElement> } & Record<`data-${string}`, string>) {
  return (
    <span className="relative grid size-4 shrink-0 place-items-center">
      <input
        ref={inputRef}
        type="checkbox"
        className="peer m-0 size-4 cursor-pointer appearance-none rounded-[4px] border border-muted-foreground/70 bg-transparent checked:border-(--md-accent) checked:bg-(--md-accent) indeterminate:border-(--md-accent) indeterminate:bg-(--md-accent)"
        {...rest}
      />
      <Check className="pointer-events-none absolute hidden size-3 text-white peer-checked:block" strokeWidth={3} />
      <Minus className="pointer-events-none absolute hidden size-3 text-white peer-indeterminate:block" strokeWidth={3} />
    </span>
  );
}
