// Telemetry in the real app: the private telemetry folder at start, uses counted by the page and saved, consent
// withdrawn, the save when the last window goes, the crash record handed out once, and what reaches a collector.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { startCollector } from './collector.mjs';
import { answeredProfile, launch } from './harness.mjs';

const T = { timeout: 180_000 };
const scale = Number(process.env.E2E_TIMEOUT_SCALE) || 1;
const agreed = answeredProfile({ privacy: { usage: true, autoError: false } });

const telemetryDir = (app) => path.join(app.dirs.config, 'LorvexMD', 'telemetry');

/** The usage state file as JSON, or null while there is none. */
function usageState(app) {
  try {
    return JSON.parse(fs.readFileSync(path.join(telemetryDir(app), 'usage_state.json'), 'utf8'));
  } catch {
    return null;
  }
}

test('uses are counted into the private telemetry folder, forgotten on withdrawal and saved at the exit', T, async (t) => {
  const app = await launch(t, { files: { 'a.md': '# A\n' }, prepare: agreed });
  await app.window('index.html');
  await app.waitFor(() => app.exec(() => document.querySelectorAll('[data-tab]').length === 1), { what: 'a.md open' });

  // The start made the folder, rewrote the queue and counted itself.
  assert.equal(fs.statSync(telemetryDir(app)).mode & 0o777, 0o700);
  assert.equal(fs.readFileSync(path.join(telemetryDir(app), 'queue.json'), 'utf8'), '[]');
  assert.deepEqual(usageState(app).features, { app_start: 1 });

  // Opening through the page counts "open_file", saved by the burst's delayed save (3 s), long before the exit. The
  // wait allows for a loaded machine; the burst's own timing is checked on a fake clock in the host units.
  fs.writeFileSync(path.join(app.dirs.docs, 'b.md'), '# B\n');
  await app.pushDialog({ paths: [path.join(app.dirs.docs, 'b.md')] });
  await app.driver.actions().keyDown(Key.CONTROL).keyDown('o').keyUp('o').keyUp(Key.CONTROL).perform();
  await app.waitFor(() => app.exec(() => document.querySelectorAll('[data-tab]').length === 2), { what: 'b.md open' });
  await app.waitFor(() => usageState(app)?.features.open_file === 1, {
    timeout: 10000 * scale,
    what: 'open_file saved',
  });

  // A name outside the rule counts nothing (the next save shows it).
  assert.equal(await app.invoke('usage_hit', { name: 'Bad Name' }), null);
  assert.equal(await app.invoke('usage_hit', { name: 'toc' }), null);
  await app.waitFor(() => usageState(app)?.features.toc === 1, { what: 'toc saved' });
  assert.deepEqual(usageState(app).features, { app_start: 1, open_file: 1, toc: 1 });

  // Withdrawal forgets the counts and the file.
  assert.equal(await app.invoke('usage_clear'), null);
  assert.equal(usageState(app), null);

  // A use just before the last window goes is written at the exit, long before its delayed save was due.
  const sock = path.join(app.dirs.runtime, 'LorvexMD', 'sock');
  assert.ok(fs.existsSync(sock));
  await app.invoke('usage_hit', { name: 'zoom' });
  await app.exec(() => {
    setTimeout(() => fetch('ipc://localhost/shell/window.destroy', { method: 'POST', body: '{}' }).catch(() => {}), 100);
  });
  await app.waitFor(() => !fs.existsSync(sock), { timeout: 10_000, what: 'the process ended' });
  assert.deepEqual(usageState(app)?.features, { zoom: 1 });
});

test('a crash record left by an earlier run is handed out once, to the window main, which offers it', T, async (t) => {
  const record = '{"kind":"host_panic","location":"src/x.cc:1:2","message":"boom","occurred_at":"2026-12-12T00:00:00Z"}';
  const app = await launch(t, {
    prepare: async (dirs) => {
      await agreed(dirs);
      const dir = path.join(dirs.config, 'LorvexMD', 'telemetry');
      fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
      fs.writeFileSync(path.join(dir, 'crash_pending.json'), record);
    },
  });
  await app.window('index.html');
  // The page of `main` took it once its settings were read, and offers it in the error bar.
  const barText = () => app.exec(() => document.querySelector('[data-notice-bar]')?.textContent ?? null);
  await app.waitFor(async () => (await barText()) === 'An error occurred the last time the app ran', { what: 'the last-run bar' });
  assert.equal(fs.existsSync(path.join(telemetryDir(app), 'crash_pending.json')), false);
  assert.equal(await app.invoke('crash_take'), null);
  await app.exec(() => document.querySelector('[data-notice-bar]').click());
  const fields = await app.waitFor(
    () =>
      app.exec(() => {
        const cells = document.querySelectorAll('[data-error-report] [data-error-field]');
        const shown = Object.fromEntries([...cells].map((c) => [c.dataset.errorField, c.textContent]));
        return shown.os ? shown : null;
      }),
    { what: 'the report dialog with the OS text' },
  );
  assert.deepEqual([fields.kind, fields.message, fields.location], ['host_panic', 'boom', 'src/x.cc:1:2']);
  // The same description every time.
  const os = await app.invoke('os_string');
  assert.match(os, /^linux \d/);
  assert.equal(await app.invoke('os_string'), os);
  assert.equal(fields.os, os);

  // Another main window never asks for one: a record written now stays for the next start.
  fs.writeFileSync(path.join(telemetryDir(app), 'crash_pending.json'), record);
  assert.equal(await app.invoke('open_new_window'), 'main-2');
  await app.windowByLabel('main-2');
  await app.waitFor(() => app.exec(() => document.querySelector('[data-titlebar]') !== null), { what: 'main-2 shown' });
  await new Promise((r) => setTimeout(r, 1500 * scale));
  assert.equal(await barText(), null);
  assert.equal(fs.readFileSync(path.join(telemetryDir(app), 'crash_pending.json'), 'utf8'), record);
});

const queueFile = (app) => path.join(telemetryDir(app), 'queue.json');
const readQueue = (app) => JSON.parse(fs.readFileSync(queueFile(app), 'utf8'));

test('error reports and feedback reach the collector scrubbed, and wait in the queue while it cannot take them', T, async (t) => {
  const collector = await startCollector(t);
  // Long cycle delays: only the commands post in this run.
  const env = { LORVEX_TELEMETRY_URL: collector.base, LORVEX_TELEMETRY_DELAYS: '3600,3600' };
  const app = await launch(t, { prepare: answeredProfile({ lang: 'fr' }), env });
  await app.window('index.html');

  const report = {
    kind: 'TypeError',
    message: 'open C:\\Users\\John Smith\\Docs\\plan.md failed',
    location: 'at f (/home/me/My Notes/app.js:1:2)\nat \\\\srv\\share\\a b\\c.md',
    occurredAt: '2024-05-01T10:00:00.123Z',
    fingerprint: '',
    count: 3,
  };
  assert.equal(await app.invoke('error_send', report), 'sent');
  assert.equal(collector.posts.length, 1);
  const sent = collector.posts[0];
  assert.equal(sent.path, '/r8vnj2ke/v1/errors');
  assert.equal(sent.type, 'application/json');
  assert.deepEqual(Object.keys(sent.body), [
    'app_version', 'count', 'fingerprint', 'kind', 'language', 'location', 'message', 'occurred_at', 'os',
  ]);
  assert.equal(sent.body.message, 'open <path> failed');
  assert.equal(sent.body.location, 'at f (<path>:1:2)\nat <path>');
  assert.equal(sent.body.occurred_at, '2024-05-01T10:00:00Z');
  assert.equal(sent.body.count, 3);
  assert.equal(sent.body.language, 'fr');
  assert.equal(sent.body.os, await app.invoke('os_string'));
  assert.match(sent.body.fingerprint, /^[0-9a-f]{16}$/);

  assert.equal(await app.invoke('feedback_send', { kind: 'bug', body: 'C:\\as typed', contact: ' \t ' }), 'sent');
  assert.equal(collector.posts[1].path, '/r8vnj2ke/v1/feedback');
  assert.deepEqual(collector.posts[1].body, {
    app_version: sent.body.app_version, body: 'C:\\as typed', kind: 'bug', language: 'fr', os: sent.body.os,
  });

  // Argument faults fail the call; bad content is only "dropped".
  await assert.rejects(app.invoke('error_send', { ...report, count: -1 }));
  await assert.rejects(app.invoke('feedback_send', { kind: 'bug' }), /missing required key/);
  assert.equal(await app.invoke('feedback_send', { kind: 'Bug', body: 'b' }), 'dropped');
  assert.equal(collector.posts.length, 2);

  collector.status = 503;
  assert.equal(await app.invoke('error_send', { ...report, message: 'second' }), 'held');
  assert.equal(collector.posts.length, 3);
  const queue = readQueue(app);
  assert.equal(queue.length, 1);
  assert.equal(queue[0].kind, 'errors');
  assert.equal(queue[0].body.message, 'second');
});

test('the next start sends the queue, drops usage reports without consent, and reports usage when agreed and due', T, async (t) => {
  const collector = await startCollector(t);
  const env = { LORVEX_TELEMETRY_URL: collector.base, LORVEX_TELEMETRY_DELAYS: '0,0' };
  const now = new Date().toISOString().replace(/\.\d+Z$/, 'Z');
  const held = { kind: 'errors', created_at: now, body: { message: 'held before' } };
  const usage = { kind: 'usage', created_at: now, body: { features: { toc: 1 } } };
  const first = await launch(t, {
    env,
    prepare: async (dirs) => {
      await answeredProfile()(dirs);
      const dir = path.join(dirs.config, 'LorvexMD', 'telemetry');
      fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
      fs.writeFileSync(path.join(dir, 'queue.json'), JSON.stringify([usage, held]));
    },
  });
  await first.waitFor(() => readQueue(first).length === 0, { what: 'the queue sent' });
  assert.deepEqual(collector.posts.map((p) => [p.path, p.body]), [['/r8vnj2ke/v1/errors', held.body]]);
  await first.close();

  // Agreed, with a period that ended long ago: one usage report with the counts and the changed settings.
  collector.posts.length = 0;
  const second = await launch(t, {
    env: { ...env, LORVEX_TELEMETRY_DELAYS: '2,0' },
    prepare: async (dirs) => {
      await agreed(dirs);
      const dir = path.join(dirs.config, 'LorvexMD', 'telemetry');
      fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
      const state = { features: { copy_text: 4 }, since: '2026-01-01T00:00:00Z', due_days: 5 };
      fs.writeFileSync(path.join(dir, 'usage_state.json'), JSON.stringify(state));
    },
  });
  await second.window('index.html');
  await second.waitFor(() => collector.posts.length === 1, { timeout: 20_000 * scale, what: 'a usage report' });
  const [post] = collector.posts;
  assert.equal(post.path, '/r8vnj2ke/v1/usage');
  assert.deepEqual(Object.keys(post.body), ['app_version', 'features', 'language', 'os', 'settings']);
  assert.deepEqual(post.body.features, { app_start: 1, copy_text: 4 });
  assert.equal(post.body.settings['privacy.usage'], true);
  // The queue file is rewritten once the collector has answered, a moment after it received the report.
  await second.waitFor(() => readQueue(second).length === 0, { what: 'the sent report gone from the queue' });
  await second.waitFor(() => usageState(second)?.since !== '2026-01-01T00:00:00Z', { what: 'a new period' });
  assert.deepEqual(usageState(second).features, {});
});
