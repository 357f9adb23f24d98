/**
 * A scripted speech synthesis for tests: it records what is spoken and ends or fails an utterance on request.
 * Cancelling fails the utterance being spoken with "canceled", as the webview's synthesis does.
 */
export class FakeUtterance {
  voice: { name: string; lang: string } | null = null;
  lang = '';
  rate = 1;
  pitch = 1;
  volume = 1;
  onend: (() => void) | null = null;
  onerror: ((e: { error: string }) => void) | null = null;
  constructor(readonly text: string) {}
}

export class FakeSynthesis extends EventTarget {
  spoken: FakeUtterance[] = [];
  speaking: FakeUtterance | null = null;
  voices: { name: string; lang: string; localService: boolean }[] = [];

  speak(u: FakeUtterance): void {
    this.spoken.push(u);
    this.speaking = u;
  }

  cancel(): void {
    const u = this.speaking;
    this.speaking = null;
    u?.onerror?.({ error: 'canceled' });
  }

  getVoices() {
    return this.voices;
  }

  /** Ends the utterance being spoken (or an older one, to play a late event). */
  end(u: FakeUtterance | null = this.speaking): void {
    if (u === this.speaking) this.speaking = null;
    u?.onend?.();
  }

  fail(error: string, u: FakeUtterance | null = this.speaking): void {
    if (u === this.speaking) this.speaking = null;
    u?.onerror?.({ error });
  }

  texts(): string[] {
    return this.spoken.map((u) => u.text);
  }
}

/** Installs a fake synthesis and a highlight registry on the page; answers them and the undo. */
export function installFakeSpeech(): { synth: FakeSynthesis; highlights: Map<string, { ranges: Range[] }>; restore: () => void } {
  const g = globalThis as Record<string, unknown>;
  const saved = { speechSynthesis: g.speechSynthesis, SpeechSynthesisUtterance: g.SpeechSynthesisUtterance, CSS: g.CSS, Highlight: g.Highlight };
  const synth = new FakeSynthesis();
  const highlights = new Map<string, { ranges: Range[] }>();
  g.speechSynthesis = synth;
  g.SpeechSynthesisUtterance = FakeUtterance;
  g.CSS = { highlights };
  g.Highlight = class extends Set<Range> {
    get ranges(): Range[] {
      return [...this];
    }
  };
  return {
    synth,
    highlights,
    restore: () => Object.assign(g, saved),
  };
}
