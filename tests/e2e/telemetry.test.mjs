// Telemetry in the real app: the private telemetry folder at start, uses counted by the page and saved, consent
// withdrawn, the save when the last window goes, and the crash record handed out once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { Key } from 'selenium-webdriver';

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

  // Opening through the page counts "open_file", saved within a burst's 3 s.
  fs.writeFileSync(path.join(app.dirs.docs, 'b.md'), '# B\n');
  await app.pushDialog({ paths: [path.join(app.dirs.docs, 'b.md')] });
  await app.driver.actions().keyDown(Key.CONTROL).keyDown('o').keyUp('o').keyUp(Key.CONTROL).perform();
  await app.waitFor(() => app.exec(() => document.querySelectorAll('[data-tab]').length === 2), { what: 'b.md open' });
  await app.waitFor(() => usageState(app)?.features.open_file === 1, {
    timeout: 4000 * scale,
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

test('a crash record left by an earlier run is handed out once', T, async (t) => {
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
  assert.equal(await app.invoke('crash_take'), record);
  assert.equal(fs.existsSync(path.join(telemetryDir(app), 'crash_pending.json')), false);
  assert.equal(await app.invoke('crash_take'), null);
  // The same description every time.
  const os = await app.invoke('os_string');
  assert.match(os, /^linux \d/);
  assert.equal(await app.invoke('os_string'), os);
});
