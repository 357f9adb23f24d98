import { ChevronLeft } from 'lucide-react';
import { Fragment, useMemo } from 'react';
import { LEGAL_TEXTS, type LegalKind } from '../legal/legalTexts';
import { useTranslate } from './translator';

/** Whether a line is a framed section heading ("━━ name ━━"). */
export const isLegalHeading = (line: string): boolean =>
  line.length > 6 && line.startsWith('━━ ') && line.endsWith(' ━━');

const splitCache = new Map<string, string[]>();
const linesOf = (text: string): string[] => {
  let lines = splitCache.get(text);
  if (!lines) splitCache.set(text, (lines = text.split('\n')));
  return lines;
};

export interface LegalViewProps {
  kind: LegalKind;
  onBack: () => void;
}

/** A long text in place of the list and the detail pane, with a back button. */
export function LegalView({ kind, onBack }: LegalViewProps) {
  const t = useTranslate();
  const { title, text } = LEGAL_TEXTS[kind];
  const lines = useMemo(() => linesOf(text), [text]);
  return (
    <section className="set-legal" data-set-view={kind}>
      <header className="set-legal-hd">
        <button type="button" className="set-back" data-set-back="" onClick={onBack}>
          <ChevronLeft aria-hidden="true" />
          {t('common.back')}
        </button>
        <h2 className="set-legal-ttl">{t(title)}</h2>
      </header>
      <div className="set-legal-body">
        <pre className="set-legal-text">
          {lines.map((line, i) => (
            <Fragment key={i}>
              {i > 0 ? '\n' : null}
              {isLegalHeading(line) ? <span className="set-legal-h">{line}</span> : line}
            </Fragment>
          ))}
        </pre>
      </div>
    </section>
  );
}
