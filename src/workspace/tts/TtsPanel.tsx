/**
 * The read-aloud panel of a document rail: play, pause, previous and next sentence, start from the visible text or
 * the selection, and the voice settings (stored as the `tts` preferences). Reading stops when the panel goes away,
 * another tab becomes active in the view, or the document is rendered anew.
 */
import { useEffect, useMemo, useState, useSyncExternalStore, type ReactNode, type RefObject } from 'react';
import { ChevronDown, Pause, Play, SkipBack, SkipForward, X } from 'lucide-react';
import { translate, useLanguage, type I18nKey } from '../../common/i18n';
import type { TtsSettings } from '../../common/settings';
import type { Tab } from '../model';
import { ttsEngine, type TtsOwner, type TtsState } from './engine';
import { sentencesAfter } from './longDocument';
import { READABLE, sentencesOf, splitSentences, type Sentence } from './sentences';
import { chooseVoice, languageName, localVoices, voiceLabel } from './voices';
import { panelClosed, panelOpened } from './panels';

export interface TtsPanelProps {
  tab: Tab;
  viewId: number;
  /** The view's scroll area. */
  scrollRef: RefObject<HTMLElement | null>;
  tts: TtsSettings;
  /** Merges preferences into `tts` and stores them. */
  onTts: (patch: Partial<TtsSettings>) => void;
  onClose: () => void;
}

/** The engine's snapshot, for the panel and the rail item. */
export const useTtsSnapshot = () => useSyncExternalStore(ttsEngine.subscribe, ttsEngine.snapshot);

/** The local voices, read again when the synthesis reports a change. */
function useVoices(): SpeechSynthesisVoice[] {
  const [voices, setVoices] = useState(localVoices);
  useEffect(() => {
    const synth = (globalThis as { speechSynthesis?: EventTarget }).speechSynthesis;
    if (!synth || typeof synth.addEventListener !== 'function') return;
    const changed = () => setVoices(localVoices());
    synth.addEventListener('voiceschanged', changed);
    // Voices may have arrived between the first read and listening.
    changed();
    return () => synth.removeEventListener('voiceschanged', changed);
  }, []);
  return voices;
}

/** The sentence that holds the caret, else the first of the readable block around it; -1 when none. */
function sentenceAtCaret(list: readonly Sentence[], node: Node, offset: number): number {
  const at = list.findIndex((s) => s.ranges.some((r) => r.isPointInRange(node, offset)));
  if (at >= 0) return at;
  const el = node instanceof Element ? node : node.parentElement;
  const block = el?.closest(READABLE);
  return block ? list.findIndex((s) => s.block === block) : -1;
}

/**
 * The selected text inside the document. A selection reaching out of it is first cut at the document's edge (the
 * selection's own text keeps the line breaks between blocks, which a range's text has not).
 */
function selectedText(sel: Selection, doc: Element): string {
  const range = sel.getRangeAt(0);
  if (doc.contains(range.startContainer) && doc.contains(range.endContainer)) return sel.toString();
  const cut = range.cloneRange();
  if (!doc.contains(cut.startContainer)) cut.setStart(doc, 0);
  if (!doc.contains(cut.endContainer)) cut.setEnd(doc, doc.childNodes.length);
  sel.removeAllRanges();
  sel.addRange(cut);
  return sel.toString();
}

export function TtsPanel({ tab, viewId, scrollRef, tts, onTts, onClose }: TtsPanelProps) {
  const uiLang = useLanguage();
  const voices = useVoices();
  const snap = useTtsSnapshot();
  const choice = useMemo(() => chooseVoice(voices, tts, uiLang), [voices, tts, uiLang]);
  const { voice, lang } = choice;
  const autoScroll = tts.autoScroll !== false;
  const state: TtsState = snap.path === tab.path ? snap.state : 'stopped';
  const path = tab.path;

  useEffect(() => {
    ttsEngine.configure({ rate: tts.rate, pitch: tts.pitch, volume: tts.volume, voice, lang, autoScroll });
  }, [tts.rate, tts.pitch, tts.volume, voice, lang, autoScroll]);

  // While the panel is open a click in the document places the caret and starts no edit.
  useEffect(() => {
    panelOpened(viewId);
    return () => panelClosed(viewId);
  }, [viewId]);

  // The panel going away, another tab, a new rendering: reading of this document stops.
  useEffect(() => () => ttsEngine.stopIf(path), [path, tab.seq]);

  const owner = (): TtsOwner | null => {
    const sc = scrollRef.current;
    const doc = sc?.querySelector<HTMLElement>('.doc');
    if (!sc || !doc) return null;
    return { viewId, path, sc, doc, more: (last) => sentencesAfter(doc, lang, last.block) };
  };

  /** Starts at a sentence of the document from its beginning. */
  const startAt = (index: number) => {
    const o = owner();
    if (!o) return;
    const list = sentencesAfter(o.doc, lang, null);
    if (list.length > 0) ttsEngine.start(o, list, Math.min(index, list.length - 1));
  };

  const fromView = () => {
    const o = owner();
    if (!o) return;
    const list = sentencesOf(o.doc, lang);
    if (list.length === 0) return;
    const top = o.sc.getBoundingClientRect().top;
    const k = list.findIndex((s) => s.block.getBoundingClientRect().bottom > top + 1);
    ttsEngine.start(o, list, Math.max(0, k));
  };

  const fromSel = () => {
    const o = owner();
    const sel = window.getSelection();
    if (!o || !sel || sel.rangeCount === 0 || !sel.anchorNode || !o.doc.contains(sel.anchorNode)) return;
    if (!sel.isCollapsed) {
      const text = selectedText(sel, o.doc);
      const texts = splitSentences(text, lang)
        .map(([a, b]) => text.slice(a, b).trim())
        .filter(Boolean);
      if (texts.length > 0) ttsEngine.startSel(o, texts);
      return;
    }
    const list = sentencesOf(o.doc, lang);
    const k = sentenceAtCaret(list, sel.anchorNode, sel.anchorOffset);
    if (k >= 0) ttsEngine.start(o, list, k);
  };

  const prev = () => {
    if (state === 'stopped') startAt(0);
    else if (!ttsEngine.inSel()) ttsEngine.step(-1);
  };
  const play = () => {
    if (state === 'playing') ttsEngine.pause();
    else if (state === 'paused') ttsEngine.resume();
    else startAt(0);
  };
  const next = () => {
    if (state === 'stopped') startAt(1);
    else if (!ttsEngine.inSel()) ttsEngine.step(1);
  };

  const noVoice = voice === null;
  const all = choice.filter === '*';
  // A button press keeps the document's selection (for "From selection").
  const keepSelection = (e: { preventDefault: () => void }) => e.preventDefault();

  return (
    <div data-tts-panel="" className="flex min-h-0 flex-col">
      <div className="vh-hd">
        <span className="vh-ttl">{translate('doc.tts')}</span>
        <span className="flex-1" />
        <button type="button" className="vh-x" aria-label={translate('common.close')} onClick={onClose}>
          <X />
        </button>
      </div>
      <div className="flex items-center justify-center" data-tts-state={state}>
        <CtlButton label="doc.ttsPrev" attr="data-tts-prev" disabled={noVoice} onClick={prev}>
          <SkipBack />
        </CtlButton>
        <CtlButton
          label={state === 'playing' ? 'doc.ttsPause' : 'doc.ttsPlay'}
          attr="data-tts-play"
          big
          disabled={noVoice}
          onClick={play}
        >
          {state === 'playing' ? <Pause /> : <Play />}
        </CtlButton>
        <CtlButton label="doc.ttsNext" attr="data-tts-next" disabled={noVoice} onClick={next}>
          <SkipForward />
        </CtlButton>
      </div>
      <div className="tts-grid">
        <span className="tts-lab">{translate('doc.ttsStart')}</span>
        <div className="flex flex-wrap gap-2">
          <button type="button" className="tts-btn px-2 py-0.5" data-tts-from="view" disabled={noVoice} onClick={fromView}>
            {translate('doc.ttsFromView')}
          </button>
          <button type="button" className="tts-btn px-2 py-0.5" data-tts-from="sel" disabled={noVoice} onMouseDown={keepSelection} onClick={fromSel}>
            {translate('doc.ttsFromSel')}
          </button>
        </div>
        <Slider label="doc.ttsRate" attr="data-tts-rate" min={0.5} max={2} value={tts.rate} shown={`${tts.rate.toFixed(2)}×`} onChange={(rate) => onTts({ rate })} />
        <span className="tts-lab">{translate('doc.ttsLang')}</span>
        <Menu>
          <select
            className="tts-sel w-full appearance-none bg-transparent py-0.5 pr-6 pl-1 text-(--app-text)"
            aria-label={translate('doc.ttsLang')}
            data-tts-lang=""
            value={choice.filter}
            onChange={(e) => onTts({ lang: e.target.value })}
          >
            <option value="*">{translate('common.all')}</option>
            {choice.codes.map((code) => (
              <option key={code} value={code}>
                {languageName(code, uiLang)}
              </option>
            ))}
          </select>
        </Menu>
        <span className="tts-lab">{translate('doc.ttsVoice')}</span>
        <Menu>
          <select
            className="tts-sel w-full appearance-none bg-transparent py-0.5 pr-6 pl-1 text-(--app-text)"
            aria-label={translate('doc.ttsVoice')}
            data-tts-voice=""
            disabled={noVoice}
            value={voice?.name ?? ''}
            onChange={(e) => onTts({ voice: e.target.value })}
          >
            {noVoice ? (
              <option value="">{translate('doc.ttsNoVoice')}</option>
            ) : (
              choice.offered.map((v) => (
                <option key={`${v.name}\u0000${v.lang}`} value={v.name}>
                  {voiceLabel(v, all, uiLang)}
                </option>
              ))
            )}
          </select>
        </Menu>
        <Slider label="doc.ttsPitch" attr="data-tts-pitch" min={0.5} max={2} value={tts.pitch} shown={tts.pitch.toFixed(2)} onChange={(pitch) => onTts({ pitch })} />
        <Slider
          label="doc.ttsVolume"
          attr="data-tts-volume"
          min={0}
          max={1}
          value={tts.volume}
          shown={`${Math.round(tts.volume * 100)}%`}
          onChange={(volume) => onTts({ volume })}
        />
        <span className="tts-lab">{translate('doc.ttsAutoScroll')}</span>
        <div>
          <button
            type="button"
            role="switch"
            aria-checked={autoScroll}
            aria-label={translate('doc.ttsAutoScroll')}
            data-tts-autoscroll=""
            className="relative inline-block h-[18px] w-8 rounded-full border border-(--app-line) transition-colors aria-checked:bg-(--tts-on)"
            onClick={() => onTts({ autoScroll: !autoScroll })}
          >
            <span
              className="absolute top-[2px] size-3 rounded-full bg-(--set-knob) transition-[left]"
              style={{ left: autoScroll ? 16 : 2 }}
            />
          </button>
        </div>
      </div>
    </div>
  );
}

/** A drop-down drawn by the page (the toolkit's own ignores the theme's colours), with its arrow. */
function Menu({ children }: { children: ReactNode }) {
  return (
    <div className="relative">
      {children}
      <ChevronDown className="pointer-events-none absolute top-1/2 right-1.5 size-4 -translate-y-1/2 text-(--rail-ico)" />
    </div>
  );
}

function CtlButton(props: { label: I18nKey; attr: string; big?: boolean; disabled: boolean; onClick: () => void; children: ReactNode }) {
  const text = translate(props.label);
  return (
    <button
      type="button"
      className={props.big ? 'tts-ctl tts-big' : 'tts-ctl'}
      aria-label={text}
      title={text}
      {...{ [props.attr]: '' }}
      disabled={props.disabled}
      onMouseDown={(e) => e.preventDefault()}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

function Slider(props: { label: I18nKey; attr: string; min: number; max: number; value: number; shown: string; onChange: (v: number) => void }) {
  const text = translate(props.label);
  return (
    <>
      <span className="tts-lab">{text}</span>
      <div className="flex items-center gap-2">
        <input
          type="range"
          className="tts-range min-w-0 flex-1"
          aria-label={text}
          {...{ [props.attr]: '' }}
          min={props.min}
          max={props.max}
          step={0.05}
          value={props.value}
          onChange={(e) => props.onChange(Number(e.target.value))}
        />
        <span className="tts-val text-xs">{props.shown}</span>
      </div>
    </>
  );
}
