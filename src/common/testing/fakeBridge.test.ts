import { afterEach, describe, expect, it } from 'vitest';
import { bridge, invoke, listen, setBridge } from '../bridge';
import { createFakeBridge, installFakeBridge } from './fakeBridge';
import { hostAssetUrl } from '../bridgeHost';

afterEach(() => setBridge(null));

describe('createFakeBridge', () => {
  it('installs itself as the bridge the page modules use', async () => {
    const fake = installFakeBridge({ label: 'main-3', version: '9.9.9' });
    expect(bridge()).toBe(fake);
    fake.handle('fonts_dir', () => '/cfg/fonts');
    await expect(invoke('fonts_dir')).resolves.toBe('/cfg/fonts');
    expect(fake.currentWindow.label).toBe('main-3');
    expect(fake.appVersion()).toBe('9.9.9');
    expect(fake.assetUrl('/a b#c.png')).toBe(hostAssetUrl('/a b#c.png'));
  });

  it('records calls and answers through JSON, as the transport does', async () => {
    const fake = createFakeBridge();
    const content = { nested: ['x'] };
    fake.handle('config_write', () => undefined).handle('file_owner', ({ path }) => ({ owner: path, at: new Date(0) }));
    await expect(fake.invoke('config_write', { name: 'a.json', content, expect: undefined })).resolves.toBeNull();
    content.nested.push('changed later');
    await expect(fake.invoke('file_owner', { path: '/a.md' })).resolves.toEqual({
      owner: '/a.md',
      at: '1970-01-01T00:00:00.000Z',
    });
    expect(fake.invokes[0]).toEqual({ command: 'config_write', args: { name: 'a.json', content: { nested: ['x'] } } });
    expect(fake.commands()).toEqual(['config_write', 'file_owner']);
  });

  it.each([
    ['a thrown text', () => { throw 'conflict'; }, 'conflict'],
    ['a rejected text', () => Promise.reject('invalid_name'), 'invalid_name'],
    ['a thrown error', () => { throw new Error('Permission denied'); }, 'Permission denied'],
  ])('rejects with the text of %s', async (_what, handler, text) => {
    const fake = createFakeBridge().handle('config_write', handler);
    await expect(fake.invoke('config_write', {})).rejects.toBe(text);
  });

  it('fails an unhandled command like the host fails an unknown one', async () => {
    await expect(createFakeBridge().invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('records raw calls with a copy of the body and the headers', async () => {
    const fake = createFakeBridge().handle('save_image', (_args, call) => `${call.headers!.base}-1.png`);
    const body = new Uint8Array([1, 2, 3]);
    await expect(fake.invokeRaw('save_image', body, { dir: '%2Ftmp', base: 'shot' })).resolves.toBe('shot-1.png');
    body[0] = 9;
    expect(fake.invokes[0].body).toEqual(new Uint8Array([1, 2, 3]));
    expect(fake.invokes[0].headers).toEqual({ dir: '%2Ftmp', base: 'shot' });
  });
});

describe('events', () => {
  it('fires to the listening handlers until they unlisten, and records emits', async () => {
    const fake = installFakeBridge();
    const seen: unknown[] = [];
    const off = await listen<string[]>('open-files', (p) => seen.push(p));
    expect(fake.fire('open-files', ['/a.md'])).toBe(1);
    off();
    expect(fake.fire('open-files', ['/b.md'])).toBe(0);
    expect(seen).toEqual([['/a.md']]);
    expect(fake.listenerCount('open-files')).toBe(0);

    await fake.emit('settings-restore');
    await fake.emitTo('overlay', 'drop-zones', { zones: [] });
    expect(fake.emits).toEqual([{ event: 'settings-restore', payload: null }]);
    expect(fake.emitsTo).toEqual([{ target: 'overlay', event: 'drop-zones', payload: { zones: [] } }]);
  });

  it('runs every handler and then throws the first error', async () => {
    const fake = createFakeBridge();
    const seen: number[] = [];
    await fake.listen('e', () => {
      throw new Error('first');
    });
    await fake.listen('e', () => seen.push(2));
    expect(() => fake.fire('e')).toThrow('first');
    expect(seen).toEqual([2]);
  });
});

describe('dialogs', () => {
  it('answers from the queue in order and records every dialog', async () => {
    const fake = createFakeBridge().answerDialog(true, ['/a.md'], null);
    await fake.message('Saved', { kind: 'info' });
    await expect(fake.ask('Discard?')).resolves.toBe(true);
    await expect(fake.openDialog({ multiple: true })).resolves.toEqual(['/a.md']);
    await expect(fake.saveDialog()).resolves.toBeNull();
    expect(fake.dialogs.map((d) => `${d.kind}:${d.text ?? ''}`)).toEqual(['message:Saved', 'ask:Discard?', 'open:', 'save:']);
  });

  it('fails a dialog that has no queued answer with a hint', async () => {
    await expect(createFakeBridge().ask('Overwrite?')).rejects.toThrow(/ask dialog "Overwrite\?" has no answer/);
  });
});

describe('current window', () => {
  it('keeps a log of changing operations and answers queries from its state', async () => {
    const fake = createFakeBridge({ window: { scaleFactor: 1.5 } });
    const win = fake.currentWindow;
    await win.show();
    await win.setFocus();
    await win.toggleMaximize();
    await win.setSize(969, 600);
    await win.setPosition(40, 50);
    expect(win.ops.map((o) => [o.op, ...o.args])).toEqual([
      ['show'], ['setFocus'], ['toggleMaximize'], ['setSize', 969, 600], ['setPosition', 40, 50],
    ]);
    await expect(win.isVisible()).resolves.toBe(true);
    await expect(win.isMaximized()).resolves.toBe(true);
    await expect(win.scaleFactor()).resolves.toBe(1.5);
    await expect(win.innerRect()).resolves.toMatchObject({ width: 969, height: 600 });
    await expect(win.outerRect()).resolves.toMatchObject({ x: 40, y: 50 });
  });

  it('sends a close request to the page handlers, or destroys the window without one', async () => {
    const fake = createFakeBridge();
    const off = await fake.currentWindow.onCloseRequested(() => undefined);
    await fake.currentWindow.close();
    expect(fake.currentWindow.state.destroyed).toBe(false);
    off();
    await fake.currentWindow.close();
    expect(fake.currentWindow.state.destroyed).toBe(true);
    expect(fake.currentWindow.ops.map((o) => o.op)).toEqual(['close', 'close', 'destroy']);
  });

  it('maps focus and blur to the focus handler', async () => {
    const fake = createFakeBridge();
    const focus: boolean[] = [];
    await fake.currentWindow.onFocusChanged((f) => focus.push(f));
    fake.fire('window:blur');
    fake.fire('window:focus');
    expect(focus).toEqual([false, true]);
  });
});
