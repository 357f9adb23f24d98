import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridge, setBridge, type Bridge } from './bridge';
import { createHostBridge, hostAssetUrl, installHostBridge, JsonTextReader, type HostEntry } from './bridgeHost';

interface Sent {
  url: string;
  body: string | Uint8Array;
  headers: Record<string, string>;
}

/** A stand-in for the host behind `fetch`: records requests and answers from a table of replies by path. */
function fakeHost() {
  const sent: Sent[] = [];
  const replies = new Map<string, () => Response | Promise<Response>>();
  const fetchStub = vi.fn(async (input: string, init: RequestInit) => {
    const url = String(input);
    sent.push({
      url,
      body: init.body as string | Uint8Array,
      headers: Object.fromEntries(new Headers(init.headers).entries()),
    });
    const reply = replies.get(url.replace('ipc://localhost/', ''));
    return reply ? reply() : new Response('null', { status: 200 });
  });
  vi.stubGlobal('fetch', fetchStub);
  return {
    sent,
    reply(path: string, body: string, status = 200) {
      replies.set(path, () => new Response(body, { status }));
    },
    fail(path: string, make: () => Response | Promise<Response>) {
      replies.set(path, make);
    },
    /** Shell operations sent so far, as "op {body}". */
    shellOps: () =>
      sent.filter((s) => s.url.includes('/shell/')).map((s) => `${s.url.split('/shell/')[1]} ${s.body}`),
  };
}

let host: ReturnType<typeof fakeHost>;
let page: Bridge;
let entry: HostEntry;

beforeEach(() => {
  host = fakeHost();
  ({ bridge: page, entry } = createHostBridge({ label: 'main-2', version: '1.0.12' }));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setBridge(null);
  delete window.__lorvex;
  delete window.__LORVEX_INIT__;
});

describe('commands', () => {
  it('posts the JSON arguments to the command address and answers the JSON result', async () => {
    host.reply('config_read', '"{\\"lang\\":\\"en\\"}"');
    await expect(page.invoke('config_read', { name: 'settings.json' })).resolves.toBe('{"lang":"en"}');
    await expect(page.invoke('take_launch_files')).resolves.toBeNull();
    expect(host.sent.map((s) => [s.url, s.body])).toEqual([
      ['ipc://localhost/config_read', '{"name":"settings.json"}'],
      ['ipc://localhost/take_launch_files', '{}'],
    ]);
    // No custom header and a text body: the request needs no CORS preflight.
    expect(host.sent[0].headers).toEqual({});
  });

  it.each([
    ['a JSON string body', () => new Response('"conflict"', { status: 500 }), 'conflict'],
    ['a JSON string with escapes', () => new Response('"No such file: \\"a.md\\""', { status: 400 }), 'No such file: "a.md"'],
    ['a body that is no JSON', () => new Response('Command nope not found', { status: 404 }), 'Command nope not found'],
    ['an empty body', () => new Response('', { status: 403 }), 'config_write: status 403'],
    ['a failed request', () => Promise.reject(new TypeError('Load failed')), 'Load failed'],
    ['a success that is no JSON', () => new Response('{oops', { status: 200 }), 'config_write: reply is not JSON'],
  ])('rejects with the error text for %s', async (_name, make, text) => {
    host.fail('config_write', make);
    const error = await page.invoke('config_write', { name: 'a.json', content: '' }).catch((e: unknown) => e);
    expect(error).toBe(text);
  });

  it('sends the quick calls of one turn as one batch, in order, each answered or refused on its own', async () => {
    host.reply(
      'batch',
      JSON.stringify([
        { ok: true, value: 1700000000000 },
        { ok: false, status: 500, error: 'No such file or directory (os error 2)' },
        { ok: true, value: 'main-2' },
      ]),
    );
    const answers = await Promise.allSettled([
      page.invoke('stat_mtime', { path: '/a.md' }),
      page.invoke('config_write', { name: 'a.json', content: '{}' }),
      page.invoke('stat_mtime', { path: '/gone.md' }),
      page.invoke('file_owner', { path: '/a.md' }),
    ]);
    expect(answers).toEqual([
      { status: 'fulfilled', value: 1700000000000 },
      { status: 'fulfilled', value: null },
      { status: 'rejected', reason: 'No such file or directory (os error 2)' },
      { status: 'fulfilled', value: 'main-2' },
    ]);
    // A write is never held back in a batch: it goes at once, on its own.
    expect(host.sent.map((s) => s.url)).toEqual(['ipc://localhost/config_write', 'ipc://localhost/batch']);
    expect(JSON.parse(host.sent[1].body as string)).toEqual({
      calls: [
        { name: 'stat_mtime', args: { path: '/a.md' } },
        { name: 'stat_mtime', args: { path: '/gone.md' } },
        { name: 'file_owner', args: { path: '/a.md' } },
      ],
    });
    // Alone in its turn, a call takes its own address.
    host.reply('stat_mtime', '1700000000002');
    await expect(page.invoke('stat_mtime', { path: '/c.md' })).resolves.toBe(1700000000002);
    expect(host.sent[2].url).toBe('ipc://localhost/stat_mtime');
  });

  it('reads a document\'s text on its own, decoding and unescaping it as it comes, a letter or escape split between pieces too', async () => {
    const text = '\uFEFF# Ä title\r\n\n"quoted" \\ text\t, 中文, \u0001 and 🙂.\n';
    const bytes = new TextEncoder().encode(JSON.stringify(text));
    // Pieces of a few bytes: letters of more than one byte and escapes are split between two.
    const pieces = () =>
      new ReadableStream<Uint8Array>({
        start(controller) {
          for (let at = 0; at < bytes.length; at += 3) controller.enqueue(bytes.slice(at, at + 3));
          controller.close();
        },
      });
    host.fail('read_text_file', () => new Response(pieces(), { status: 200 }));
    // In the same turn as a time: the text goes on its own, not in a batch.
    const [time, read] = await Promise.all([page.invoke('stat_mtime', { path: '/a.md' }), page.invoke('read_text_file', { path: '/a.md' })]);
    expect(time).toBeNull();
    expect(read).toBe(text);
    expect(host.sent.map((s) => [s.url, JSON.parse(s.body as string)]).sort()).toEqual([
      ['ipc://localhost/read_text_file', { path: '/a.md' }],
      ['ipc://localhost/stat_mtime', { path: '/a.md' }],
    ]);
    // An empty file, a failure as any command's, and a reply that is no JSON string.
    host.reply('read_text_file', '""');
    await expect(page.invoke('read_text_file', { path: '/e.md' })).resolves.toBe('');
    host.reply('read_text_file', '"No such file or directory (os error 2)"', 500);
    await expect(page.invoke('read_text_file', { path: '/gone.md' })).rejects.toBe('No such file or directory (os error 2)');
    for (const bad of ['', 'null', '"open', '"bad \\x escape"']) {
      host.reply('read_text_file', bad);
      await expect(page.invoke('read_text_file', { path: '/bad.md' })).rejects.toBe('read_text_file: reply is not JSON');
    }
  });

  it('reads a long text handed in one piece a slice at a time, the page drawing between slices', async () => {
    // Letters of three bytes: the slices cut letters apart.
    const text = '中文 "x" \\ '.repeat(150_000);
    const bytes = new TextEncoder().encode(JSON.stringify(text));
    host.fail('read_text_file', () => new Response(bytes, { status: 200 }));
    let frames = 0;
    const raf = vi.spyOn(globalThis, 'requestAnimationFrame').mockImplementation((fn) => {
      frames++;
      return setTimeout(() => fn(0), 0) as unknown as number;
    });
    // Each slice seems to take 20 ms: the page is due to draw after every few.
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += 20));
    try {
      await expect(page.invoke('read_text_file', { path: '/long.md' })).resolves.toBe(text);
    } finally {
      raf.mockRestore();
      clock.mockRestore();
    }
    expect(bytes.length).toBeGreaterThan(2 << 20);
    expect(frames).toBeGreaterThan(0);
  });

  it('unescapes a JSON string cut anywhere into pieces as the parser does whole', () => {
    let seed = 11;
    const next = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const letters = ['a', ' ', '"', '\\', '\n', '\r', '\t', '\u0001', '\u001f', 'é', '中', '🙂', '\\\\', '\\n', '/'];
    for (let round = 0; round < 300; round++) {
      const text = Array.from({ length: next(40) }, () => letters[next(letters.length)]).join('');
      const json = JSON.stringify(text);
      // Two cuts anywhere, and pieces of one to seven characters.
      const a = next(json.length + 1);
      const b = a + next(json.length + 1 - a);
      const reader = new JsonTextReader();
      for (const piece of [json.slice(0, a), json.slice(a, b), json.slice(b)]) reader.add(piece);
      expect(reader.end(), json).toBe(text);
      const small = new JsonTextReader();
      for (let at = 0, size = 1; at < json.length; at += size, size = 1 + next(7)) small.add(json.slice(at, at + size));
      expect(small.end(), json).toBe(text);
    }
  });

  it.each([
    ['a refused batch', () => new Response('"ipc call refused"', { status: 403 }), 'ipc call refused'],
    ['a short reply', () => new Response('[{"ok":true,"value":1}]'), 'batch: reply does not match its calls'],
    ['a reply that is no list', () => new Response('{"ok":true}'), 'batch: reply does not match its calls'],
  ])('rejects every call of a batch on %s', async (_name, make, text) => {
    host.fail('batch', make);
    const answers = await Promise.allSettled(['/a.md', '/b.md'].map((path) => page.invoke('stat_mtime', { path })));
    expect(answers).toEqual([
      { status: 'rejected', reason: text },
      { status: 'rejected', reason: text },
    ]);
  });

  it('sends a raw body with its headers as an octet stream', async () => {
    host.reply('save_image', '"shot-1.png"');
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    await expect(page.invokeRaw('save_image', png, { dir: '%2Fhome%2Fu%2Fpict', base: 'shot' })).resolves.toBe(
      'shot-1.png',
    );
    expect(host.sent[0].url).toBe('ipc://localhost/save_image');
    expect(host.sent[0].body).toBe(png);
    expect(host.sent[0].headers).toEqual({
      dir: '%2Fhome%2Fu%2Fpict',
      base: 'shot',
      'content-type': 'application/octet-stream',
    });
  });
});

describe('shell operations', () => {
  // [what, call, op sent, body sent, host reply, page result]
  const cases: [string, (b: Bridge) => Promise<unknown>, string, object, unknown, unknown][] = [
    ['emit', (b) => b.emit('settings-restore'), 'event.emit', { event: 'settings-restore', payload: null }, null, undefined],
    ['emitTo', (b) => b.emitTo('overlay-2', 'drop-zones', { zones: [] }), 'event.emit_to',
      { target: 'overlay-2', event: 'drop-zones', payload: { zones: [] } }, null, undefined],
    ['show', (b) => b.currentWindow.show(), 'window.show', {}, null, undefined],
    ['setFocus', (b) => b.currentWindow.setFocus(), 'window.set_focus', {}, null, undefined],
    ['minimize', (b) => b.currentWindow.minimize(), 'window.minimize', {}, null, undefined],
    ['maximize', (b) => b.currentWindow.maximize(), 'window.maximize', {}, null, undefined],
    ['toggleMaximize', (b) => b.currentWindow.toggleMaximize(), 'window.toggle_maximize', {}, null, undefined],
    ['isMaximized', (b) => b.currentWindow.isMaximized(), 'window.is_maximized', {}, true, true],
    ['isMinimized', (b) => b.currentWindow.isMinimized(), 'window.is_minimized', {}, false, false],
    ['isFocused', (b) => b.currentWindow.isFocused(), 'window.is_focused', {}, true, true],
    ['isVisible', (b) => b.currentWindow.isVisible(), 'window.is_visible', {}, false, false],
    ['close', (b) => b.currentWindow.close(), 'window.close', {}, null, undefined],
    ['destroy', (b) => b.currentWindow.destroy(), 'window.destroy', {}, null, undefined],
    ['startDragging', (b) => b.currentWindow.startDragging(), 'window.start_dragging', {}, null, undefined],
    ['innerRect', (b) => b.currentWindow.innerRect(), 'window.inner_rect', {},
      { x: 10, y: 20, width: 1344, height: 972 }, { x: 10, y: 20, width: 1344, height: 972 }],
    ['outerRect', (b) => b.currentWindow.outerRect(), 'window.outer_rect', {},
      { x: 0, y: 0, width: 1, height: 2 }, { x: 0, y: 0, width: 1, height: 2 }],
    ['scaleFactor', (b) => b.currentWindow.scaleFactor(), 'window.scale_factor', {}, 1.5, 1.5],
    ['setSize', (b) => b.currentWindow.setSize(969, 600), 'window.set_size', { width: 969, height: 600 }, null, undefined],
    ['setPosition', (b) => b.currentWindow.setPosition(-5, 40), 'window.set_position', { x: -5, y: 40 }, null, undefined],
    ['message', (b) => b.message('Saved', { title: 'Lorvex', kind: 'info' }), 'dialog.message',
      { text: 'Saved', title: 'Lorvex', kind: 'info' }, null, undefined],
    ['ask yes', (b) => b.ask('Discard?', { okLabel: 'Yes', cancelLabel: 'No' }), 'dialog.ask',
      { text: 'Discard?', okLabel: 'Yes', cancelLabel: 'No' }, true, true],
    ['ask no', (b) => b.ask('Discard?'), 'dialog.ask', { text: 'Discard?' }, false, false],
    ['open several', (b) => b.openDialog({ multiple: true, filters: [{ name: 'Markdown', extensions: ['md'] }] }),
      'dialog.open', { multiple: true, filters: [{ name: 'Markdown', extensions: ['md'] }] }, ['/a.md', '/b.md'],
      ['/a.md', '/b.md']],
    ['open one path', (b) => b.openDialog({ directory: true }), 'dialog.open', { directory: true }, '/home/u', ['/home/u']],
    ['open cancelled', (b) => b.openDialog(), 'dialog.open', {}, null, null],
    ['open empty list', (b) => b.openDialog(), 'dialog.open', {}, [], null],
    ['save', (b) => b.saveDialog({ defaultPath: '/home/u/a.md' }), 'dialog.save', { defaultPath: '/home/u/a.md' },
      '/home/u/b.md', '/home/u/b.md'],
    ['save cancelled', (b) => b.saveDialog(), 'dialog.save', {}, null, null],
    ['openUrl', (b) => b.openUrl('https://example.com/'), 'opener.open_url', { url: 'https://example.com/' }, null, undefined],
  ];

  it.each(cases)('%s', async (_what, call, op, body, reply, result) => {
    host.reply(`shell/${op}`, JSON.stringify(reply));
    await expect(call(page)).resolves.toEqual(result);
    expect(host.sent.map((s) => [s.url, JSON.parse(s.body as string)])).toEqual([
      [`ipc://localhost/shell/${op}`, body],
    ]);
  });

  it('rejects with the host error text when the window may not do it', async () => {
    host.reply('shell/window.maximize', '"window.maximize not allowed"', 403);
    await expect(page.currentWindow.maximize()).rejects.toBe('window.maximize not allowed');
  });

  it('takes the label and version from the host injection', () => {
    expect(page.currentWindow.label).toBe('main-2');
    expect(page.appVersion()).toBe('1.0.12');
  });
});

describe('events', () => {
  it('tells the host when an event gets its first handler and when its last one goes', async () => {
    const offA = await page.listen('open-files', () => undefined);
    const offB = await page.listen('open-files', () => undefined);
    expect(host.shellOps()).toEqual(['event.listen {"event":"open-files"}']);

    offA();
    offA(); // a second call of the same unlistener does nothing
    await vi.waitFor(() => expect(host.shellOps()).toHaveLength(1));
    offB();
    await vi.waitFor(() => expect(host.shellOps()).toHaveLength(2));
    expect(host.shellOps()[1]).toBe('event.unlisten {"event":"open-files"}');

    await page.listen('open-files', () => undefined);
    expect(host.shellOps()).toHaveLength(3);
    expect(host.shellOps()[2]).toBe('event.listen {"event":"open-files"}');
  });

  it('leaves the host listening when a handler comes back before the last one left', async () => {
    const off = await page.listen('config-changed', () => undefined);
    off();
    const seen: unknown[] = [];
    await page.listen('config-changed', (p) => seen.push(p));
    await new Promise((r) => setTimeout(r, 0));
    // Either nothing more was sent or an unlisten/listen pair in that order: the host ends up listening.
    const ops = host.shellOps().map((o) => o.split(' ')[0]);
    expect(ops[ops.length - 1]).toBe('event.listen');
    entry.dispatch('config-changed', 'settings.json');
    expect(seen).toEqual(['settings.json']);
  });

  it('dispatches to every handler of the event in order, and to no other', async () => {
    const seen: string[] = [];
    await page.listen<string[]>('open-files', (p) => seen.push(`a:${p.join()}`));
    await page.listen<string[]>('open-files', (p) => seen.push(`b:${p.join()}`));
    await page.listen('activate-file', (p) => seen.push(`other:${p}`));
    entry.dispatch('open-files', ['/x.md', '/y.md']);
    entry.dispatch('nobody-listens', 1);
    expect(seen).toEqual(['a:/x.md,/y.md', 'b:/x.md,/y.md']);
  });

  it('runs the other handlers when one throws, and reports the error', async () => {
    const reported = vi.fn();
    vi.stubGlobal('reportError', reported);
    const seen: number[] = [];
    await page.listen('e', () => seen.push(1));
    await page.listen('e', () => {
      throw new Error('boom');
    });
    await page.listen('e', () => seen.push(3));
    entry.dispatch('e', null);
    expect(seen).toEqual([1, 3]);
    expect(reported).toHaveBeenCalledWith(new Error('boom'));
  });

  it('counts the same function listened twice as two handlers', async () => {
    const handler = vi.fn();
    const off1 = await page.listen('e', handler);
    await page.listen('e', handler);
    off1();
    entry.dispatch('e', 7);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('rejects and keeps no handler when the host refuses the listen, and tries again later', async () => {
    host.reply('shell/event.listen', '"event.listen not allowed"', 403);
    const handler = vi.fn();
    await expect(page.listen('e', handler)).rejects.toBe('event.listen not allowed');
    entry.dispatch('e', 1);
    expect(handler).not.toHaveBeenCalled();

    host.reply('shell/event.listen', 'null');
    await page.listen('e', handler);
    entry.dispatch('e', 2);
    expect(handler).toHaveBeenCalledWith(2);
  });

  it('maps the window events to the current window handlers', async () => {
    const focus: boolean[] = [];
    const calls: string[] = [];
    const offFocus = await page.currentWindow.onFocusChanged((f) => focus.push(f));
    await page.currentWindow.onCloseRequested(() => calls.push('close'));
    await page.currentWindow.onResized(() => calls.push('resized'));
    await page.currentWindow.onMoved(() => calls.push('moved'));
    for (const event of ['window:focus', 'window:blur', 'window:close-requested', 'window:resized', 'window:moved']) {
      entry.dispatch(event, null);
    }
    expect(focus).toEqual([true, false]);
    expect(calls).toEqual(['close', 'resized', 'moved']);

    offFocus();
    await vi.waitFor(() =>
      expect(host.shellOps().filter((o) => o.startsWith('event.unlisten'))).toEqual([
        'event.unlisten {"event":"window:focus"}',
        'event.unlisten {"event":"window:blur"}',
      ]),
    );
  });
});

describe('installHostBridge', () => {
  it('installs the bridge and the host entry point from the injected init', async () => {
    window.__LORVEX_INIT__ = { label: 'settings', version: '1.0.12' };
    const installed = installHostBridge();
    expect(bridge()).toBe(installed);
    expect(installed.currentWindow.label).toBe('settings');
    const seen: unknown[] = [];
    await installed.listen('settings-close-request', (p) => seen.push(p));
    window.__lorvex!.dispatch('settings-close-request', null);
    expect(seen).toEqual([null]);
  });

  it('refuses to start without the host injection', () => {
    expect(() => installHostBridge()).toThrow(/__LORVEX_INIT__ is missing/);
  });
});

describe('hostAssetUrl', () => {
  const prefix = 'asset://localhost/';
  it.each([
    ['plain', '/home/u/docs/a.png'],
    ['spaces', '/home/u/My Pictures/a b.png'],
    ['hash and question mark', '/tmp/#1?q=2.png'],
    ['percent signs', '/tmp/100%25/50%.png'],
    ['non-ASCII', '/home/ユーザー/画像/é.png'],
    ['astral characters', '/tmp/😀.svg'],
    ['quotes and parentheses', `/tmp/it's (1) "a"*!.png`],
    ['reserved URL characters', '/tmp/a+b&c=d;e,f@g$h:i[j].png'],
    ['backslash and control character', '/tmp/a\\b\tc.png'],
    ['double slashes and dots', '/tmp//a/../b/./c.png'],
  ])('round-trips a path with %s', (_what, path) => {
    const url = hostAssetUrl(path);
    expect(url.startsWith(prefix)).toBe(true);
    const encoded = url.slice(prefix.length);
    // One segment of unreserved characters and escapes: nothing a URL parser, HTML or CSS would reinterpret.
    expect(encoded).toMatch(/^(?:[A-Za-z0-9._~-]|%[0-9A-F]{2})*$/);
    expect(new URL(url).pathname).toBe('/' + encoded);
    expect(decodeURIComponent(encoded)).toBe(path);
  });

  it('replaces a lone surrogate instead of throwing', () => {
    expect(decodeURIComponent(hostAssetUrl('/tmp/\uD800x.png').slice(prefix.length))).toBe('/tmp/\uFFFDx.png');
  });

  it('is the bridge assetUrl', () => {
    expect(page.assetUrl('/a b')).toBe(hostAssetUrl('/a b'));
  });
});
