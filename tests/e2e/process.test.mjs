// The host process end to end: a second start handing its files to the running instance, new main windows, the
// settings window, a held close request, and the process ending with the last main window.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { binaryPath, launch } from './harness.mjs';
import { processTree } from './processes.mjs';

const T = { timeout: 180_000 };

/** Starts `lorvex` again (no automation) in `cwd` and waits for it to end; answers {code, signal, stderr}. */
async function startAgain(app, args, { cwd, env = {} } = {}) {
  const { child, done } = app.spawn(args, { cwd, env });
  const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
  const r = await done;
  clearTimeout(timer);
  return r;
}

/** Records every event the host delivers to the current page (the page's own handling goes on). */
function recordEvents(app) {
  return app.exec(() => {
    window.__e2eEvents = [];
    const hub = window.__lorvex;
    const original = hub.dispatch;
    hub.dispatch = function (event, payload) {
      window.__e2eEvents.push([event, payload]);
      return original.apply(this, arguments);
    };
  });
}

function recorded(app, name) {
  return app.exec((n) => window.__e2eEvents.filter(([e]) => e === n).map(([, p]) => p), name);
}

/** Asks the current page's window to destroy itself once this script has answered (the page goes with it). */
function destroyCurrent(app) {
  return app.exec(() => {
    setTimeout(() => fetch('ipc://localhost/shell/window.destroy', { method: 'POST', body: '{}' }).catch(() => {}), 200);
  });
}

async function mainShown(app) {
  await app.window('index.html');
  await app.waitFor(async () => (await app.shell('window.is_visible')).value === true, { what: 'main shown' });
  // The main window's overlay page is built once the main page has loaded: counted windows include it.
  await app.window('overlay.html');
  await app.window('index.html');
}

test('a second start hands its files to the running instance and exits 0 without a window', T, async (t) => {
  const app = await launch(t, { files: { 'first.md': '# First\n' } });
  const docs = app.dirs.docs;
  fs.writeFileSync(path.join(docs, 'second.md'), 'two\n');
  fs.mkdirSync(path.join(docs, 'sub'));
  fs.writeFileSync(path.join(docs, 'sub', 'third.MD'), 'three\n');
  fs.writeFileSync(path.join(docs, 'notes.txt'), 'not markdown\n');
  await mainShown(app);
  await recordEvents(app);
  const before = (await app.windows()).length;

  // Relative names resolve against the second process's working directory; missing, non-Markdown, option-like
  // and repeated arguments drop out.
  const third = path.join(docs, 'sub', 'third.MD');
  const r = await startAgain(app, ['second.md', 'missing.md', 'notes.txt', '--x.md', 'second.md', third], { cwd: docs });
  assert.deepEqual([r.code, r.signal], [0, null], r.stderr);

  const got = await app.waitFor(async () => {
    const list = await recorded(app, 'open-files');
    return list.length ? list : null;
  }, { what: 'open-files on the main page' });
  assert.deepEqual(got, [[path.join(docs, 'second.md'), third]]);
  assert.equal((await app.windows()).length, before, 'the second start built no window');
  // The launch files were already handed out; the second start does not add to them.
  assert.deepEqual(await app.invoke('take_launch_files'), []);
});

test('a second start without files brings the minimised main window back and sends nothing', T, async (t) => {
  const app = await launch(t);
  await mainShown(app);
  await recordEvents(app);
  await app.shell('window.minimize');
  await app.waitFor(async () => (await app.shell('window.is_minimized')).value === true, { what: 'minimised' });

  const r = await startAgain(app, ['missing.md'], { cwd: app.dirs.docs });
  assert.deepEqual([r.code, r.signal], [0, null], r.stderr);
  await app.waitFor(async () => (await app.shell('window.is_minimized')).value === false, { what: 'restored' });
  assert.equal((await app.shell('window.is_visible')).value, true);
  assert.deepEqual(await recorded(app, 'open-files'), []);
});

test('a second start while the first instance is still starting reaches the page once it listens', T, async (t) => {
  let second;
  const app = await launch(t, {
    files: { 'first.md': '# First\n', 'early.md': '# Early\n' },
    prepare: (dirs) => {
      // Start again as soon as the first instance listens: long before its page has loaded.
      const sock = path.join(dirs.runtime, 'LorvexMD', 'sock');
      const env = { ...process.env, HOME: dirs.home, XDG_CONFIG_HOME: dirs.config, XDG_RUNTIME_DIR: dirs.runtime };
      delete env.DISPLAY;
      delete env.LORVEX_AUTOMATION;
      second = new Promise((resolve, reject) => {
        const started = Date.now();
        const poll = setInterval(() => {
          if (fs.existsSync(sock)) {
            clearInterval(poll);
            const child = spawn(binaryPath(), ['early.md'], {
              cwd: dirs.docs,
              env,
              stdio: ['ignore', 'ignore', 'pipe'],
            });
            let stderr = '';
            child.stderr.on('data', (d) => (stderr += d));
            child.on('exit', (code, signal) => resolve({ code, signal, stderr }));
          } else if (Date.now() - started > 60_000) {
            clearInterval(poll);
            reject(new Error('the first instance never listened'));
          }
        }, 2);
      });
    },
  });
  const r = await second;
  // Without a display the second process could only have succeeded by handing over.
  assert.deepEqual([r.code, r.signal], [0, null], r.stderr);
  await mainShown(app);
  const body = await app.waitFor(async () => {
    const text = await app.exec(() => document.body.innerText);
    return text.includes('early.md') && text.includes('first.md') && text;
  }, { what: 'both files on the page' });
  assert.ok(body);
});

/** How many web content processes run under the app's process (which WebDriver started). */
const webProcesses = (app) => processTree(app.webdriver.pid).filter((p) => p.comm.startsWith('WebKitWebProc')).length;

test('a drop overlay runs in its main window\'s web process; each main window has a process of its own', T, async (t) => {
  const app = await launch(t);
  await mainShown(app);
  await app.windowByLabel('overlay');
  await app.waitFor(() => webProcesses(app) === 1, { what: 'one web process for main and its overlay' });
  await app.windowByLabel('main');
  assert.equal(await app.invoke('open_new_window'), 'main-2');
  await app.windowByLabel('main-2');
  await app.windowByLabel('overlay-2');
  await app.waitFor(() => webProcesses(app) === 2, { what: 'two web processes for two main windows and their overlays' });
});

test('new main windows get fresh numbers, their own overlays and the caller\'s place', T, async (t) => {
  const app = await launch(t);
  await mainShown(app);
  const outer = (await app.shell('window.outer_rect')).value;
  const inner = (await app.shell('window.inner_rect')).value;
  const scale = (await app.shell('window.scale_factor')).value;

  assert.equal(await app.invoke('open_new_window'), 'main-2');
  await app.windowByLabel('main-2');
  await app.waitFor(async () => (await app.shell('window.is_visible')).value === true, { what: 'main-2 shown' });
  const outer2 = (await app.shell('window.outer_rect')).value;
  const inner2 = (await app.shell('window.inner_rect')).value;
  assert.deepEqual([outer2.x, outer2.y], [outer.x + 40 * scale, outer.y + 40 * scale]);
  assert.deepEqual([inner2.width, inner2.height], [inner.width, inner.height]);
  await app.windowByLabel('overlay-2');

  await app.windowByLabel('main-2');
  assert.equal(await app.invoke('open_new_window'), 'main-3');
  await app.windowByLabel('main-3');
  await app.windowByLabel('main-2');
  await destroyCurrent(app);
  // main-2 and its overlay go; the number is not given again.
  await app.waitFor(async () => {
    const labels = [];
    for (const w of await app.windows()) {
      await app.driver.switchTo().window(w.handle);
      labels.push(await app.exec(() => window.__LORVEX_INIT__?.label));
    }
    return !labels.includes('main-2') && !labels.includes('overlay-2');
  }, { what: 'main-2 and overlay-2 gone' });
  await app.windowByLabel('main');
  assert.equal(await app.invoke('open_new_window'), 'main-4');
});

test('the settings window opens once, with its category, and the main windows hear of it', T, async (t) => {
  const app = await launch(t);
  await mainShown(app);
  await recordEvents(app);
  await app.shell('event.listen', { event: 'settings-opened' });
  await app.shell('event.listen', { event: 'settings-closed' });

  const outer = (await app.shell('window.outer_rect')).value;
  const inner = (await app.shell('window.inner_rect')).value;
  assert.equal(await app.invoke('open_settings', { category: 'fonts' }), null);
  await app.window('settings.html#fonts');
  await app.waitFor(async () => (await app.shell('window.is_visible')).value === true, { what: 'settings shown' });
  // Centred over the caller (scale 1 here; the screen is large enough that no clamping applies).
  const placed = (await app.shell('window.outer_rect')).value;
  assert.deepEqual(
    [placed.x, placed.y],
    [Math.round((inner.width - 969) / 2 + outer.x), Math.round((inner.height - 600) / 2 + outer.y)],
  );

  // Asked again: the same window, category ignored.
  await app.window('index.html');
  assert.equal(await app.invoke('open_settings', { category: 'skill' }), null);
  const settingsWindows = (await app.windows()).filter((w) => w.url.includes('settings.html'));
  assert.equal(settingsWindows.length, 1);
  assert.match(settingsWindows[0].url, /settings\.html#fonts$/);
  await app.waitFor(async () => (await recorded(app, 'settings-opened')).length === 2, { what: 'settings-opened twice' });

  await app.window('settings.html#fonts');
  await destroyCurrent(app);
  await app.window('index.html');
  await app.waitFor(async () => (await recorded(app, 'settings-closed')).length === 1, { what: 'settings-closed' });
});

test('the drop overlay covers its main window without taking the focus', T, async (t) => {
  const app = await launch(t);
  await mainShown(app);
  await app.waitFor(async () => (await app.shell('window.is_focused')).value === true, { what: 'main focused' });
  const inner = (await app.shell('window.inner_rect')).value;
  assert.equal(await app.invoke('show_drop_overlay'), null);
  assert.equal((await app.shell('window.is_focused')).value, true, 'main keeps the focus');

  await app.window('overlay.html');
  await app.waitFor(async () => {
    const r = (await app.shell('window.inner_rect')).value;
    return r.x === inner.x && r.y === inner.y && r.width === inner.width && r.height === inner.height;
  }, { what: "the overlay on main's client area" });
  assert.equal((await app.shell('window.is_visible')).value, true);
  assert.equal(await app.invoke('hide_drop_overlay'), null);
  assert.equal((await app.shell('window.is_visible')).value, false);
});

test('a page that listens for the close request keeps its window until it destroys it', T, async (t) => {
  const app = await launch(t);
  await mainShown(app);
  await app.shell('event.listen', { event: 'window:close-requested' });
  await recordEvents(app);
  // The workspace page answers a clean close by saving its session and destroying the window; hold the request
  // here instead, so what is left to see is the host waiting for the page.
  await app.exec(() => {
    const hub = window.__lorvex;
    const recording = hub.dispatch;
    hub.dispatch = function (event, payload) {
      if (event === 'window:close-requested') {
        window.__e2eEvents.push([event, payload]);
        return undefined;
      }
      return recording.apply(this, arguments);
    };
  });
  await app.shell('window.close');
  await app.waitFor(async () => (await recorded(app, 'window:close-requested')).length === 1, { what: 'close request' });
  await new Promise((r) => setTimeout(r, 500));
  assert.equal((await app.shell('window.is_visible')).value, true);
});

test('closing the last main window ends the process with code 0', T, async (t) => {
  // A separate instance of our own (its own runtime folder), closed the way a user closes it.
  const app = await launch(t);
  await mainShown(app);
  const runtime = path.join(app.dirs.root, 'runtime-2');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const { done } = app.spawn([], { env: { XDG_RUNTIME_DIR: runtime } });
  await app.waitFor(() => fs.existsSync(path.join(runtime, 'LorvexMD', 'sock')), { what: 'second instance up' });
  const ours = await app.waitFor(() => {
    const pid = app.procs.at(-1).pid;
    const ids = app.xdotool('search', '--all', '--onlyvisible', '--pid', String(pid), '--name', '^Lorvex$').trim();
    return ids ? ids.split('\n')[0] : null;
  }, { what: 'its main window on screen' }).catch(() => null);
  assert.ok(ours, 'the separate instance showed its main window');
  // Closed through the window manager, as its close button or close key does. A synthetic Alt+F4 was now and then
  // dropped before it reached the window manager's key binding (the app never heard of it), so the test asks the
  // window manager directly.
  app.wmctrl('-i', '-c', ours);
  const r = await Promise.race([done, new Promise((res) => setTimeout(res, 20_000, { code: 'still running' }))]);
  assert.equal(r.code, 0, r.stderr ?? '');
  assert.equal(fs.existsSync(path.join(runtime, 'LorvexMD', 'sock')), false);
  // The web engine's helper processes follow their host out; wait for them before the sandbox is removed.
  const group = -app.procs.at(-1).pid;
  const gone = () => {
    try {
      process.kill(group, 0);
      return false;
    } catch {
      return true;
    }
  };
  await app.waitFor(gone, { timeout: 10_000, what: 'the helper processes gone' }).catch(() => {
    try {
      process.kill(group, 'SIGKILL');
    } catch {
      // ended meanwhile
    }
  });
});
