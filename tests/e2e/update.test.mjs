// Updates in the real app against a server on 127.0.0.1: the bar at start, the download with progress, the
// installation when the last main window closes or on "Restart and update", and a tampered package.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import test from 'node:test';

import { answeredProfile, binaryPath, launch } from './harness.mjs';

const T = { timeout: 180_000 };

/** A throw-away minisign key in `dir`; answers {pubkey, sign(bytes) -> Base64 signature file}. */
function minisignKey(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const pub = path.join(dir, 'key.pub');
  const sec = path.join(dir, 'key.sec');
  assert.equal(spawnSync('minisign', ['-G', '-W', '-p', pub, '-s', sec]).status, 0);
  return {
    pubkey: fs.readFileSync(pub).toString('base64'),
    sign(bytes) {
      const file = path.join(dir, 'package');
      fs.writeFileSync(file, bytes);
      assert.equal(spawnSync('minisign', ['-S', '-s', sec, '-m', file, '-t', 'lorvex 9.9.9']).status, 0);
      return fs.readFileSync(`${file}.minisig`).toString('base64');
    },
  };
}

/**
 * Serves latest.json (version 9.9.9, or 204 with `noUpdate`) and the package, slowly enough that progress shows.
 * The package is a shell script that writes its arguments, its folder's mode and its own path to `resultFile`.
 */
async function updateServer(t, root, { noUpdate = false, tamper = false, gap = 120 } = {}) {
  const resultFile = path.join(root, 'installer-ran');
  const script =
    '#!/bin/sh\n' +
    `{ printf '%s\\n' "$@"; stat -c %a "$(dirname "$0")"; echo "$0"; } > '${resultFile}.tmp'\n` +
    `mv '${resultFile}.tmp' '${resultFile}'\n` +
    `# ${'x'.repeat(300_000)}\n`;
  const key = minisignKey(path.join(root, 'keys'));
  const signature = key.sign(script);
  const served = tamper ? script.replace('#!/bin/sh\n', '#!/bin/sh\n#\n') : script;
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(req.url);
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/hx3ub9wq/lorvex/latest.json') {
      if (noUpdate) return res.writeHead(204).end();
      const { port } = server.address();
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(
        JSON.stringify({
          version: '9.9.9',
          platforms: { 'linux-x86_64': { url: `http://127.0.0.1:${port}/package`, signature } },
        }),
      );
    }
    if (url.pathname === '/package') {
      const body = Buffer.from(served);
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
      let at = 0;
      const next = () => {
        if (res.destroyed) return;
        const end = Math.min(body.length, at + 30_000);
        res.write(body.subarray(at, end));
        at = end;
        if (at < body.length) setTimeout(next, gap);
        else res.end();
      };
      return next();
    }
    res.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => server.close());
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/hx3ub9wq/lorvex/latest.json`, pubkey: key.pubkey, seen, resultFile };
}

/** Starts the app through a wrapper that records the process's exit code. */
async function launchUpdating(t, server, root, settings = {}) {
  const exitFile = path.join(root, 'exit-code');
  const wrapper = path.join(root, 'lorvex-wrapper');
  fs.writeFileSync(wrapper, `#!/bin/sh\n'${binaryPath()}' "$@"\necho $? > '${exitFile}'\n`, { mode: 0o755 });
  const app = await launch(t, {
    binary: wrapper,
    env: { LORVEX_UPDATE_URL: server.url, LORVEX_UPDATE_PUBKEY: server.pubkey },
    prepare: answeredProfile(settings),
  });
  return { app, exitFile };
}

const barText = (app) => app.exec(() => document.querySelector('[data-notice-bar]')?.textContent ?? null);

async function waitBar(app, text, what = text) {
  await app.waitFor(async () => (await barText(app)) === text, { timeout: 30_000, what });
}

/** Records every text the bar shows from now on (progress passes quickly). */
function recordBar(app) {
  return app.exec(() => {
    window.__barTexts = [];
    const note = () => {
      const text = document.querySelector('[data-notice-bar]')?.textContent;
      if (text && window.__barTexts.at(-1) !== text) window.__barTexts.push(text);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

/** Waits for a dialog to be shown and its opening animation to end. */
async function dialogShown(app, mark) {
  await app.waitFor(() => app.exec((m) => !!document.querySelector(m), mark), { what: mark });
  await new Promise((r) => setTimeout(r, 600));
}

async function clickBarAndGo(app, dialogMark) {
  await app.exec(() => document.querySelector('[data-notice-bar]').click());
  await app.waitFor(() => app.exec((m) => !!document.querySelector(m), dialogMark), { what: dialogMark });
  await app.exec(() => document.querySelector('[data-update-go]').click());
}

function scratch(t) {
  const dir = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'lorvex-upd-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('the bar offers 9.9.9; the download shows progress; closing the window installs quietly', T, async (t) => {
  const root = scratch(t);
  const server = await updateServer(t, root);
  const { app, exitFile } = await launchUpdating(t, server, root);
  await app.window('index.html');
  await waitBar(app, 'New version 9.9.9 is available');
  assert.ok(server.seen.some((u) => u === '/hx3ub9wq/lorvex/latest.json?v=1.0.12'), server.seen.join(' '));

  await app.exec(() => document.querySelector('[data-notice-bar]').click());
  await dialogShown(app, '[data-update-ask]');
  await recordBar(app);
  await app.exec(() => document.querySelector('[data-update-go]').click());
  await waitBar(app, 'The update is ready');
  const texts = await app.exec(() => window.__barTexts);
  assert.ok(texts.some((x) => /^Downloading the update \d+%$/.test(x)), texts.join(' | '));
  assert.equal(fs.existsSync(server.resultFile), false, 'nothing runs before the window closes');

  await app.shell('window.close').catch(() => undefined);
  await app.waitFor(() => fs.existsSync(server.resultFile) && fs.existsSync(exitFile), {
    timeout: 30_000,
    what: 'the installer ran and the app ended',
  });
  const [first, second, mode, program] = fs.readFileSync(server.resultFile, 'utf8').trim().split('\n');
  assert.deepEqual([first, second], ['/S', '/UPDATE']);
  assert.equal(mode, '700');
  assert.ok(program.endsWith('/lorvex-setup'), program);
  assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');
});

test('Restart and update with two windows closes both and passes the restart arguments', T, async (t) => {
  const root = scratch(t);
  const server = await updateServer(t, root);
  const { app, exitFile } = await launchUpdating(t, server, root);
  await app.window('index.html');
  await waitBar(app, 'New version 9.9.9 is available');
  await clickBarAndGo(app, '[data-update-ask]');
  await waitBar(app, 'The update is ready');

  assert.equal(await app.invoke('open_new_window'), 'main-2');
  await app.windowByLabel('main-2');
  await waitBar(app, 'The update is ready', 'the second window reads the ready state');
  await app.exec(() => document.querySelector('[data-notice-bar]').click());
  await dialogShown(app, '[data-update-ready]');
  await app.exec(() => setTimeout(() => document.querySelector('[data-update-go]').click(), 100));

  await app.waitFor(() => fs.existsSync(server.resultFile) && fs.existsSync(exitFile), {
    timeout: 30_000,
    what: 'both windows closed, the installer ran and the app ended',
  });
  const lines = fs.readFileSync(server.resultFile, 'utf8').trim().split('\n');
  assert.deepEqual(lines.slice(0, 4), ['/S', '/UPDATE', '/R', '/ARGS'], lines.join(' '));
  assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');
});

test('a tampered package fails the download and nothing runs; a 204 means the latest version', T, async (t) => {
  const root = scratch(t);
  const server = await updateServer(t, root, { tamper: true });
  const { app, exitFile } = await launchUpdating(t, server, root);
  await app.window('index.html');
  await waitBar(app, 'New version 9.9.9 is available');
  await clickBarAndGo(app, '[data-update-ask]');
  await waitBar(app, 'Could not download the update');
  assert.deepEqual(await app.invoke('update_status'), { phase: 'available', version: '9.9.9' });

  await app.shell('window.close').catch(() => undefined);
  await app.waitFor(() => fs.existsSync(exitFile), { timeout: 30_000, what: 'the app ended' });
  assert.equal(fs.existsSync(server.resultFile), false);
  assert.equal(fs.readFileSync(exitFile, 'utf8').trim(), '0');

  const root2 = scratch(t);
  const latest = await updateServer(t, root2, { noUpdate: true });
  const second = await launchUpdating(t, latest, root2);
  await second.app.window('index.html');
  assert.equal(await second.app.invoke('update_check'), 'latest');
  assert.equal(await barText(second.app), null);

  // The About page's check says so in its own words.
  await second.app.invoke('open_settings', { category: 'info' });
  await second.app.window('settings.html#info');
  await second.app.waitFor(() => second.app.exec(() => !!document.querySelector('[data-update-check]')), {
    what: 'the About page',
  });
  await second.app.exec(() => document.querySelector('[data-update-check]').click());
  await second.app.waitFor(
    async () =>
      (await second.app.exec(() => document.querySelector('[data-update-state]')?.textContent)) ===
      'This is the latest version',
    { what: "the About page's check answered" },
  );
});

for (const theme of ['light', 'dark']) {
  test(`screenshots of each bar and both dialogs, ${theme}`, T, async (t) => {
    const root = scratch(t);
    const server = await updateServer(t, root, { gap: 700 });
    const { app } = await launchUpdating(t, server, root, { theme });
    await app.window('index.html');
    const shot = async (name) => {
      await new Promise((r) => setTimeout(r, 400)); // the bar's fade-in
      await app.screenshot(`${theme}-${name}`);
    };
    await waitBar(app, 'New version 9.9.9 is available');
    await shot('bar-available');
    await app.exec(() => document.querySelector('[data-notice-bar]').click());
    await dialogShown(app, '[data-update-ask]');
    await app.screenshot(`${theme}-dialog-ask`);
    await app.exec(() => document.querySelector('[data-update-go]').click());
    await app.waitFor(async () => /^Downloading the update [1-9]\d*%$/.test((await barText(app)) ?? ''), {
      what: 'the downloading bar',
    });
    await shot('bar-downloading');
    await waitBar(app, 'The update is ready');
    await shot('bar-ready');
    await app.exec(() => document.querySelector('[data-notice-bar]').click());
    await dialogShown(app, '[data-update-ready]');
    await app.screenshot(`${theme}-dialog-ready`);
    await app.exec(() => document.querySelector('[data-update-later]').click());
    // The failed bar as the host sends it to every window.
    await app.shell('event.emit', { event: 'update-failed', payload: null });
    await waitBar(app, 'Could not download the update');
    await shot('bar-failed');
  });
}
