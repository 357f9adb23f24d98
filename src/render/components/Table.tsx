import { ArrowDown, ArrowUp, ListFilter, RotateCcw } from 'lucide-react';
import { useRef, type ReactNode, type Ref } from 'react';
import { useComposedRefs } from '@radix-ui/react-compose-refs';
import type { Element } from 'hast';
import { translate } from '../../common/i18n';
import { useStage, withFirstRows } from './Staged';

type Props = { node?: Element; children?: ReactNode; [key: string]: unknown };

const present = (value: unknown) => value !== undefined && value !== null && value !== false;

/**
 * A table; with a filter or sort active (`data-active`) it starts with the view-reset caption. A huge one mounts its
 * body rows in stages.
 */
export function MdTable({ node, children, ref: given, ...props }: Props & { ref?: Ref<HTMLTableElement> }) {
  const active = present(node?.properties?.dataActive);
  const ref = useRef<HTMLTableElement>(null);
  const refs = useComposedRefs(ref, given);
  const { upTo, props: stage } = useStage(node, ref);
  return (
    <table {...props} {...stage} ref={refs}>
      {active && (
        <caption data-ui="" data-tcap="" contentEditable={false} suppressContentEditableWarning>
          <button type="button" data-ui="" data-treset="" contentEditable={false} suppressContentEditableWarning tabIndex={-1} aria-label={translate('table.reset')}>
            <RotateCcw size={15.5} strokeWidth={2} />
          </button>
        </caption>
      )}
      {withFirstRows(children, upTo)}
    </table>
  );
}

/**
 * A header cell; a terminal one gets the width grip and, when filterable, the filter button. The button shows the
 * sort direction (`data-sort` "asc" or "desc") while the column has no excluded values (`data-filtered`).
 */
export function MdTh({ node, children, ...props }: Props) {
  const p = node?.properties ?? {};
  const terminal = present(p.dataTerm);
  const filterable = terminal && present(p.dataFilter);
  const filtered = present(p.dataFiltered);
  const sort = String(p.dataSort ?? '');
  const Icon = !filtered && sort === 'asc' ? ArrowUp : !filtered && sort === 'desc' ? ArrowDown : ListFilter;
  return (
    <th {...props}>
      {children}
      {filterable && (
        <button type="button" data-ui="" data-tfilter="" contentEditable={false} suppressContentEditableWarning tabIndex={-1} aria-label={translate('table.filter')}>
          <Icon size={15.5} strokeWidth={2} />
        </button>
      )}
      {terminal && <span data-ui="" data-tgrip="" contentEditable={false} />}
    </th>
  );
}
