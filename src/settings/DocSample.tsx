export const DOC_SAMPLE_TEXT =
  'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. ' +
  'Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.';

const [FIRST, SECOND] = DOC_SAMPLE_TEXT.split(/(?<=\.) /);

/** A paragraph, a nested list and a paragraph, drawn with the document's metrics. */
export function DocSample() {
  return (
    <div className="set-docsample" data-doc-sample="">
      <p>{FIRST}</p>
      <ul>
        <li>Duis aute irure dolor</li>
        <li>
          Excepteur sint occaecat
          <ul>
            <li>Cupidatat non proident</li>
          </ul>
        </li>
        <li>Sunt in culpa qui officia</li>
      </ul>
      <p>{SECOND}</p>
    </div>
  );
}
