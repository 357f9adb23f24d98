/**
 * The history panel of the document rail: the active document's versions, newest first, each with its number,
 * time of day, origin, the count of its change places and two buttons that step through them.
 */
import { useContext, useRef, useState, useSyncExternalStore, type MouseEvent, type RefObject } from 'react';
import * as Tip from '@radix-ui/react-tooltip';
import { CircleHelp, Triangle, X } from 'lucide-react';
import { translate, useLanguage } from '../../common/i18n';
import type { Tab } from '../model';
import { VersionContext } from './useVersionView';
import type { Version } from './versions';

const NO_VERSIONS = { subscribe: () => () => undefined, tick: 0, versions: () => [] as readonly Version[] };

const TIME = new Intl.DateTimeFormat('ja-JP', { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });

/** A version's time of day as HH:MM:SS, in every interface language. */
export const versionTime = (t: number): string => TIME.format(t);

/** The label of a version's origin ("open" has none). */
export function originLabel(origin: Version['origin']): string | null {
  if (origin === 'app') return translate('doc.originApp');
  if (origin === 'ext') return translate('doc.originExt');
  return null;
}

/** A row's origin label; its tooltip repeats it only when the label is cut off. */
function OriginLabel({ label }: { label: string }) {
  const el = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const cut = () => !!el.current && el.current.scrollWidth > el.current.clientWidth + 0.5;
  return (
    <Tip.Root open={open} onOpenChange={(o) => setOpen(o && cut())}>
      <Tip.Trigger asChild>
        <span ref={el} className="vh-og">
          {label}
        </span>
      </Tip.Trigger>
      <Tip.Portal>
        <Tip.Content side="bottom" sideOffset={2} className="tip tip-label">
          {label}
        </Tip.Content>
      </Tip.Portal>
    </Tip.Root>
  );
}

export interface VerPanelProps {
  /** The active tab's versions, oldest first. */
  verList: readonly Version[];
  /** The shown version's number when it belongs to the tab, else −1. */
  diffIndex: number;
  onSelect: (index: number) => void;
  /** Steps through the change places of a row's version (shows it first when it is not the shown one). */
  onStep: (index: number, dir: 1 | -1) => void;
  scrollRef?: RefObject<HTMLElement | null>;
  onClose: () => void;
}

export function VerPanel({ verList, diffIndex, onSelect, onStep, onClose }: VerPanelProps) {
  useLanguage();
  const [help, setHelp] = useState(false);
  const rows = verList.map((v, i) => ({ v, i })).filter(({ v }) => v.hunks && v.hunks.length > 0).reverse();
  return (
    <div data-ver-panel="" className="flex min-h-0 flex-col">
      <div className="vh-hd">
        <span className="vh-ttl">{translate('doc.changeHistory')}</span>
        <button
          type="button"
          className="vh-help"
          aria-label={translate('doc.help')}
          aria-expanded={help}
          data-on={help ? '' : undefined}
          onClick={() => setHelp((h) => !h)}
        >
          <CircleHelp />
        </button>
        <span className="flex-1" />
        <button type="button" className="vh-x" aria-label={translate('common.close')} onClick={onClose}>
          <X />
        </button>
      </div>
      {help ? (
        <div data-ver-help="" className="mb-4 flex flex-col gap-2 text-xs text-(--set-dim)">
          <p>{translate('doc.historyNote1')}</p>
          <p>{translate('doc.historyNote2')}</p>
        </div>
      ) : null}
      {rows.length === 0 ? (
        <p className="text-sm text-(--set-dim)">{translate('doc.noHistory')}</p>
      ) : (
        <div className="vh-list">
          {rows.map(({ v, i }) => {
            const label = originLabel(v.origin);
            const nav = (dir: 1 | -1) => (e: MouseEvent) => {
              e.stopPropagation();
              onStep(i, dir);
            };
            return (
              <div
                key={`${i}:${v.t}`}
                role="button"
                tabIndex={-1}
                className="vh-row cursor-pointer"
                data-ver-row={i}
                data-on={i === diffIndex ? '' : undefined}
                onClick={() => onSelect(i)}
              >
                <span className="vh-id">#{i}</span>
                <span className="vh-tm tabular-nums">{versionTime(v.t)}</span>
                {label ? <OriginLabel label={label} /> : <span className="vh-og" />}
                <span className="vh-cnt">{v.spots}</span>
                <span className="flex">
                  <button type="button" className="vh-nav" aria-label={translate('doc.previousChange')} data-ver-nav="prev" onClick={nav(-1)}>
                    <Triangle className="-rotate-90" />
                  </button>
                  <button type="button" className="vh-nav" aria-label={translate('doc.nextChange')} data-ver-nav="next" onClick={nav(1)}>
                    <Triangle className="rotate-90" />
                  </button>
                </span>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

/** The history panel bound to the window's version view, for one tab. */
export function HistoryPanel({ tab, onClose }: { tab: Tab; onClose: () => void }) {
  const api = useContext(VersionContext);
  const versions = api?.versions ?? NO_VERSIONS;
  useSyncExternalStore(versions.subscribe, () => versions.tick);
  const verList = versions.versions(tab.path);
  const diffIndex = api?.diff && api.diff.path === tab.path ? api.diff.index : -1;
  return (
    <VerPanel
      verList={verList}
      diffIndex={diffIndex}
      onSelect={(i) => api?.showVersion(tab.path, i)}
      onStep={(i, dir) => {
        if (i === diffIndex) api?.step(dir);
        else api?.showVersion(tab.path, i);
      }}
      onClose={onClose}
    />
  );
}
