// The foundation end to end: the real binary's windows, command channel, events, capabilities, page policy,
// asset scheme and the scripted dialogs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { By } from 'selenium-webdriver';


import { launch, tinyPng } from './harness.mjs';

const T = { timeout: 180_000 };

test('the main window shows its page, and the overlay stays hidden', T, async (t) => {
  const app = await launch(t);
  await app.window('index.html');
  await app.waitFor(() => app.exec(() => document.visibilityState === 'visible'), { what: 'the main window shown' });
  assert.equal((await app.shell('window.is_visible')).value, true);
  assert.equal(await app.driver.getTitle(), 'Lorvex');
  await app.screenshot('main');

  await app.window('overlay.html');
  assert.equal((await app.shell('window.is_visible')).value, false);
  assert.equal(await app.exec(() => document.visibilityState), 'hidden');
  app.screenshotScreen('screen');
});

test('the main page lists the launch files, which are handed out once', T, async (t) => {
  const app = await launch(t, { files: { 'first.md': '# First\n', 'notes/second one.md': 'text\n' } });
  await app.window('index.html');
  await app.waitFor(
    async () => {
      const body = await app.exec(() => document.body.innerText);
      return body.includes('first.md') && body.includes('second one.md');
    },
    { what: 'the launch files on the page' },
  );
  // The page took them at start.
  assert.deepEqual(await app.invoke('take_launch_files'), []);
});

test('commands answer through the ipc channel, and bad calls get their error texts', T, async (t) => {
  const app = await launch(t);
  await app.window('index.html');
  assert.match(await app.invoke('privacy_url'), /^https:\/\/[^/]+\/privacy\/$/);

  const full = { kind: 'k', message: 'm', location: 'l', occurredAt: '2026-01-01T00:00:00Z', fingerprint: 'f' };
  const cases = [
    // [path, body, status, error text pattern]
    ['Privacy_url', {}, 404, /^Command Privacy_url not found$/],
    ['privacy_url%20', {}, 404, /^Command privacy_url  not found$/],
    ['feedback_send', {}, 500, /^invalid args `kind` for command `feedback_send`: command feedback_send missing required key kind$/],
    ['error_send', { ...full, fingerprint: 5 }, 500, /^invalid args `fingerprint` for command `error_send`: ./],
    ['error_send', { ...full, count: -1 }, 500, /^invalid args `count` for command `error_send`: ./],
    ['error_send', { ...full, count: 1.5 }, 500, /^invalid args `count` for command `error_send`: ./],
    ['privacy_url', '{"unclosed', 400, /JSON/],
    ['privacy_url', '[1, 2]', 400, /object/],
  ];
  for (const [p, body, status, pattern] of cases) {
    const r = await app.ipc(p, body);
    assert.equal(r.status, status, `${p} ${JSON.stringify(body)}: ${JSON.stringify(r.value)}`);
    assert.match(r.value, pattern, `${p} ${JSON.stringify(body)}`);
  }
  // A raw body where a command takes JSON arguments.
  const raw = await app.ipc('feedback_send', Buffer.from('bytes'), { raw: true });
  assert.equal(raw.status, 500);
  assert.match(raw.value, /^invalid args `kind` for command `feedback_send`: command feedback_send expected a value for key kind but the IPC call used a bytes payload$/);
  // A body past the cap is refused before it is parsed.
  const huge = await app.execAsync(async () => {
    const res = await fetch('ipc://localhost/privacy_url', { method: 'POST', body: new Uint8Array(65 * 1024 * 1024) });
    return [res.status, await res.json()];
  });
  assert.equal(huge[0], 413);
  assert.match(huge[1], /exceeds/);
  // The channel takes POST only.
  const get = await app.execAsync(async () => {
    const res = await fetch('ipc://localhost/privacy_url');
    return [res.status, await res.json()];
  });
  assert.deepEqual(get, [405, 'the command channel takes POST requests']);
  // The host is still there after the bad calls.
  assert.match(await app.invoke('privacy_url'), /privacy/);
});

test('an event sent by one page reaches another page by its label', T, async (t) => {
  const app = await launch(t);
  await app.window('index.html');
  // Record what the host delivers to the main page, keeping the page's own handling.
  await app.exec(() => {
    window.__e2eEvents = [];
    const hub = window.__lorvex;
    const original = hub.dispatch;
    hub.dispatch = function (event, payload) {
      window.__e2eEvents.push([event, payload]);
      return original.apply(this, arguments);
    };
  });
  assert.equal((await app.shell('event.listen', { event: 'e2e-ping' })).status, 200);

  await app.window('overlay.html');
  const payload = { text: 'quote " and </script>', n: 7, list: [1, null] };
  const sent = await app.shell('event.emit_to', { target: 'main', event: 'e2e-ping', payload });
  assert.equal(sent.status, 200, JSON.stringify(sent.value));
  // Not addressed to the overlay: it must not see it.
  await app.exec(() => {
    window.__e2eSeen = [];
    const original = window.__lorvex.dispatch;
    window.__lorvex.dispatch = function (event) {
      window.__e2eSeen.push(event);
      return original.apply(this, arguments);
    };
  });

  await app.window('index.html');
  const got = await app.waitFor(
    () => app.exec(() => window.__e2eEvents.filter(([e]) => e === 'e2e-ping')),
    { what: 'the event on the main page' },
  ).then((list) => (list.length ? list : null));
  assert.deepEqual(got, [['e2e-ping', payload]]);

  await app.window('overlay.html');
  assert.deepEqual(await app.exec(() => window.__e2eSeen.filter((e) => e === 'e2e-ping')), []);
});

test('the overlay may not call the shell operations its capability leaves out', T, async (t) => {
  const app = await launch(t);
  await app.window('overlay.html');
  const refused = [
    ['window.show', {}],
    ['window.set_focus', {}],
    ['window.close', {}],
    ['window.destroy', {}],
    ['window.set_position', { x: 10, y: 10 }],
    ['window.set_size', { width: 100, height: 100 }],
    ['window.hide', {}],
    ['dialog.message', { text: 'hi' }],
    ['dialog.open', {}],
    ['opener.open_url', { url: 'https://example.invalid/' }],
    ['updater.check', {}],
  ];
  for (const [op, args] of refused) {
    const r = await app.shell(op, args);
    assert.equal(r.status, 403, `${op}: ${JSON.stringify(r.value)}`);
    assert.match(r.value, /not allowed/, op);
  }
  // Nothing happened: the overlay is still there, hidden, and no dialog was shown.
  assert.equal((await app.shell('window.is_visible')).value, false);
  assert.deepEqual(await app.dialogLog(), []);
  // What the overlay may do still works.
  assert.equal((await app.shell('event.emit', { event: 'e2e-any', payload: null })).status, 200);
  // Host commands are not subject to the capabilities: every window may call them.
  const hide = await app.ipc('hide_drop_overlay', {});
  assert.doesNotMatch(String(hide.value), /not allowed|refused/);
});

test('the page policy refuses inline script and a base element', T, async (t) => {
  const app = await launch(t);
  await app.window('index.html');
  const result = await app.exec(() => {
    const violations = (window.__violations = []);
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(s);
    const before = document.baseURI;
    const base = document.createElement('base');
    base.href = 'https://example.invalid/';
    document.head.appendChild(base);
    const baseAfter = document.baseURI;
    base.remove();
    return { ran: window.__inlineRan === true, baseKept: baseAfter === before };
  });
  assert.equal(result.ran, false);
  assert.equal(result.baseKept, true);
  // The reports arrive as events of their own, later.
  let violations = [];
  await app
    .waitFor(async () => {
      violations = await app.exec(() => window.__violations);
      return violations.some((d) => /script-src|default-src/.test(d)) && violations.includes('base-uri');
    }, { what: 'both refusals reported' })
    .catch((e) => assert.fail(`${e.message}: ${JSON.stringify(violations)}`));
});

test('the asset scheme serves local files to the page, and only regular files', T, async (t) => {
  const app = await launch(t, {
    files: { 'pics/red dot #1.png': tinyPng, 'pics/note.txt': 'héllo\n' },
    prepare: (dirs) => {
      const pics = path.join(dirs.docs, 'pics');
      fs.mkdirSync(path.join(pics, 'folder.png'));
      // A pipe without a writer: opening it the ordinary way would wait for ever and stop the window.
      execFileSync('mkfifo', [path.join(pics, 'pipe.png')]);
      fs.symlinkSync(path.join(pics, 'red dot #1.png'), path.join(pics, 'link.png'));
    },
  });
  await app.window('index.html');
  const pics = path.join(app.dirs.docs, 'pics');
  const cases = [
    // [file, expected {w, h} or null when the image must fail]
    [path.join(pics, 'red dot #1.png'), { w: 3, h: 2 }],
    [path.join(pics, 'missing.png'), null],
    [path.join(pics, 'folder.png'), null],
    [path.join(pics, 'pipe.png'), null],
    [path.join(pics, 'link.png'), { w: 3, h: 2 }],
  ];
  for (const [file, want] of cases) {
    const got = await app.execAsync(
      (p) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve({ w: img.naturalWidth, h: img.naturalHeight });
          img.onerror = () => resolve(null);
          img.src = `asset://localhost/${encodeURIComponent(p)}`;
        }),
      file,
    );
    assert.deepEqual(got, want, file);
  }
  const fetched = await app.execAsync(async (files) => {
    const out = [];
    for (const p of files) {
      const res = await fetch(`asset://localhost/${encodeURIComponent(p)}`).catch(() => null);
      out.push(res && res.ok ? await res.text() : res && res.status);
    }
    return out;
  }, [path.join(pics, 'note.txt'), path.join(pics, 'missing.png'), 'relative/path.txt', path.join(pics, 'pipe.png')]);
  assert.equal(fetched[0], 'héllo\n');
  assert.ok(fetched.slice(1).every((v) => typeof v === 'number' && v >= 400), JSON.stringify(fetched));
});

test('a call from a frame of a foreign origin is refused and has no effect', T, async (t) => {
  const app = await launch(t);
  await app.window('index.html');
  await app.exec(() => {
    window.__e2eEvents = [];
    const original = window.__lorvex.dispatch;
    window.__lorvex.dispatch = function (event, payload) {
      window.__e2eEvents.push([event, payload]);
      return original.apply(this, arguments);
    };
    // A sandboxed frame has an opaque origin ("null"): it is not one of our pages even inside one.
    const frame = document.createElement('iframe');
    frame.id = 'e2e-foreign';
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.srcdoc = '<p>foreign</p>';
    document.body.append(frame);
  });
  assert.equal((await app.shell('event.listen', { event: 'e2e-foreign' })).status, 200);
  await app.driver.switchTo().frame(await app.driver.findElement(By.id('e2e-foreign')));
  assert.equal(await app.exec(() => self.origin), 'null');
  const calls = [
    ['shell/event.emit_to', { target: 'main', event: 'e2e-foreign', payload: 1 }],
    ['shell/test.dialog_push', { confirmed: true }],
    ['privacy_url', {}],
  ];
  for (const [p, body] of calls) {
    const r = await app.ipc(p, body);
    assert.notEqual(r.status, 200, `${p}: ${JSON.stringify(r.value)}`);
  }
  await app.driver.switchTo().defaultContent();
  // Neither the event nor the queued dialog answer went through.
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await app.exec(() => window.__e2eEvents.filter(([e]) => e === 'e2e-foreign')), []);
  const ask = await app.shell('dialog.ask', { text: 'Queued by a foreign frame?' });
  assert.notEqual(ask.status, 200, JSON.stringify(ask));
});

test('native dialogs are answered from the automation queue and recorded', T, async (t) => {
  const app = await launch(t);
  await app.window('index.html');
  // Nothing queued: the dialog fails at once with a clear text instead of waiting for a person.
  const unexpected = await app.shell('dialog.ask', { text: 'Nobody answers' });
  assert.notEqual(unexpected.status, 200);
  assert.match(unexpected.value, /dialog/i);

  await app.pushDialog({ confirmed: true });
  await app.pushDialog({ paths: ['/tmp/a.md', '/tmp/b.md'] });
  await app.pushDialog({ paths: [] });
  const ask = await app.shell('dialog.ask', { text: 'Save changes?', title: 'Lorvex', okLabel: 'Save', cancelLabel: 'Discard' });
  assert.deepEqual(ask, { status: 200, value: true });
  const open = await app.shell('dialog.open', {
    multiple: true,
    defaultPath: '/tmp',
    filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }],
  });
  assert.deepEqual(open, { status: 200, value: ['/tmp/a.md', '/tmp/b.md'] });
  const save = await app.shell('dialog.save', { defaultPath: '/tmp/x.md' });
  assert.deepEqual(save, { status: 200, value: null });

  const log = await app.dialogLog();
  assert.deepEqual(
    log.map((d) => [d.kind, d.title, d.text, d.defaultPath, d.answered]),
    [
      ['ask', '', 'Nobody answers', '', false],
      ['ask', 'Lorvex', 'Save changes?', '', true],
      ['open', '', '', '/tmp', true],
      ['save', '', '', '/tmp/x.md', true],
    ],
  );
  assert.deepEqual(log[1].buttons, ['Save', 'Discard']);
  assert.equal(log[2].multiple, true);
});
