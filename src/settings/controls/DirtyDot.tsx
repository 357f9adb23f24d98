/** The mark of a changed row or category. */
export function DirtyDot() {
  return <span className="set-dot" aria-hidden="true" />;
}
