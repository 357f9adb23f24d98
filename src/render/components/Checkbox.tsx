import type { Element } from 'hast';

type Props = { node?: Element; type?: string; checked?: unknown; disabled?: unknown; [key: string]: unknown };

/** A task box that the browser cannot toggle: the workspace changes the source instead. */
export function MdCheckbox({ node: _node, type, checked, disabled, ...props }: Props) {
  if (type !== 'checkbox') return <input {...props} type={type} checked={checked as boolean | undefined} disabled={disabled as boolean | undefined} />;
  return (
    <input
      {...props}
      type="checkbox"
      checked={Boolean(checked)}
      readOnly
      tabIndex={-1}
      data-ui=""
      onClick={(event) => event.preventDefault()}
    />
  );
}
