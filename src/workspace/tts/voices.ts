/**
 * The voices read-aloud offers: only those installed on the machine, and the language filter of the panel.
 */

type VoiceSource = { getVoices: () => SpeechSynthesisVoice[] };

const synthesis = (): VoiceSource | null => (globalThis as { speechSynthesis?: VoiceSource }).speechSynthesis ?? null;

/**
 * The local voices (no network service, nothing named "online"), by language tag and then by name. A synthesis
 * that marks none of its voices as local does not tell (WebKitGTK's Flite voices run on the machine and all say
 * they do not): then every voice not named "online" counts as local.
 */
export function localVoices(): SpeechSynthesisVoice[] {
  const synth = synthesis();
  if (!synth) return [];
  let voices: SpeechSynthesisVoice[];
  try {
    voices = synth.getVoices() ?? [];
  } catch {
    return [];
  }
  const unmarked = !voices.some((v) => v.localService);
  return voices
    .filter((v) => (v.localService || unmarked) && !/online/i.test(v.name))
    .sort((a, b) => a.lang.localeCompare(b.lang) || a.name.localeCompare(b.name));
}

/** A voice's language code: the first two characters of its tag in lower case. */
export const voiceCode = (voice: Pick<SpeechSynthesisVoice, 'lang'>): string => voice.lang.slice(0, 2).toLowerCase();

/** What the panel offers for its preferences and the voices present. */
export interface VoiceChoice {
  /** The language codes of the voices, without repeats, in voice order. */
  codes: string[];
  /** The language filter: "*" or one of the codes. */
  filter: string;
  /** The voices of the filter. */
  offered: SpeechSynthesisVoice[];
  /** The voice used, or null when there is none. */
  voice: SpeechSynthesisVoice | null;
  /** The language sentences are cut and spoken in. */
  lang: string;
}

/**
 * The language filter, the voices offered and the voice chosen.
 * @param prefs the stored language filter and voice name (either may name something that no longer exists)
 * @param uiLang the interface language
 */
export function chooseVoice(voices: readonly SpeechSynthesisVoice[], prefs: { lang: string; voice: string }, uiLang: string): VoiceChoice {
  const codes = [...new Set(voices.map(voiceCode))];
  const filter = prefs.lang === '*' || codes.includes(prefs.lang) ? prefs.lang : codes.includes(uiLang) ? uiLang : '*';
  const offered = filter === '*' ? [...voices] : voices.filter((v) => voiceCode(v) === filter);
  const voice = offered.find((v) => v.name === prefs.voice) ?? offered[0] ?? null;
  return { codes, filter, offered, voice, lang: voice?.lang ?? uiLang };
}

/** A language's name in the interface language, or the code itself when none is known. */
export function languageName(code: string, uiLang: string): string {
  try {
    const names = new Intl.DisplayNames([uiLang], { type: 'language' });
    const name = names.of(code);
    return name && name !== code ? name : code;
  } catch {
    return code;
  }
}

/** A voice's label: its name without a leading "Microsoft ", with its language when all languages are offered. */
export function voiceLabel(voice: SpeechSynthesisVoice, all: boolean, uiLang: string): string {
  const name = voice.name.replace(/^Microsoft /, '');
  return all ? `${name} (${languageName(voiceCode(voice), uiLang)})` : name;
}
