// End-to-end harness: drives the real `lorvex` binary under Xvfb + openbox through WebKitWebDriver.
//
// API (used by every *.test.mjs here; keep this block in step with the code):
//
//   launch(t, options?) -> Promise<App>
//     Starts a private X display (Xvfb + openbox), a WebKitWebDriver and a WebDriver session whose browser is the
//     real binary with LORVEX_AUTOMATION=1, on a session bus of its own. Teardown is registered on `t` (node:test
//     context): app, driver, window manager, bus and display are killed, then every process still carrying the
//     sandbox's environment (detached daemons too), and the sandbox is removed when the test ends, pass or fail.
//     options:
//       files:   {relativeName: text | Buffer}  written into `app.dirs.docs` before start; their absolute paths
//                are passed to the binary in object order
//       args:    extra command-line arguments, after the files
//       env:     extra environment for the app (merged over the harness's; LORVEX_UPDATE_URL and
//                LORVEX_TELEMETRY_URL default to a closed loopback port)
//       prepare: async (dirs) => {}   runs before start, e.g. to write configuration files
//       binary:  path of the program (default: $LORVEX_BINARY or build/host/lorvex)
//       timeout: ms for start-up (default 60 s)
//
//   App
//     driver         selenium WebDriver (W3C) of the session
//     display        ":N" of the private X display
//     env            the environment the app was started with (for further processes, xdotool...)
//     dirs           {root, home, config, runtime, docs}: per-test HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, a
//                    folder for documents; `configDir` = `${dirs.config}/LorvexMD`
//     windows()                     -> [{handle, url}] of every window the app has now
//     window(match, {timeout})      switches to the window whose URL matches (string: the URL's page file name
//                                   with an optional "#fragment", e.g. "index.html"; or a RegExp over the whole
//                                   URL) and answers its handle; waits until it exists and its document is loaded
//     windowByLabel(label, {timeout}) switches to the window whose page says it is `label` (the host's
//                                   window.__LORVEX_INIT__.label) and answers its handle
//     waitFor(fn, {timeout, what})  polls `fn` (async) until it answers a truthy value, answers that value
//     watch(fn, ...args)            starts checking `fn` in the current window at every change of its document, on
//                                   every frame and every 20 ms, until it answers a truthy value; answers a reader of
//                                   that first value (null before). For states that the page's own timers end soon
//                                   (flashes, hints, peeks), which polls from here can miss on a busy machine
//     exec(fn, ...args)             runs `fn` in the current window (executeScript) and answers its result
//     execAsync(fn, ...args)        same for an async `fn` (its promise is awaited in the page)
//     ipc(path, body, {raw, headers}) POST ipc://localhost/<path> from the current window's page;
//                                   answers {status, value} (value: parsed JSON answer, or the error text)
//     invoke(command, args)         ipc for a host command; answers the value or throws Error(<host's text>)
//     shell(op, args)               ipc for a shell operation ("window.show" -> path "shell/window.show")
//     setSize(width, height)        resizes the current window and waits until its page stands still at that size
//     untilStill(read, {what, accept}) polls `read` until two readings in a row are alike (and accepted)
//     pushDialog(answer)            queues the answer of the next native dialog ({confirmed} or {paths})
//     dialogLog()                   the dialogs shown so far, as the host recorded them
//     screenshot(name)              PNG of the current window's page -> tests/e2e/.artifacts/<test>-<name>.png
//     pagePicture()                 the same picture as PNG bytes
//     screenshotScreen(name)        PNG of the whole X screen (real windows, frames, transparency)
//     xdotool(...args)              runs xdotool on the private display; answers its stdout
//     wmctrl(...args)               runs wmctrl (asks the window manager) on the private display; answers its stdout
//     pointerDrag(points, {button}) a real pointer drag through screen points [[x, y], ...] (first: press,
//                                   last: release), in small steps so that the toolkit sees a drag; each step
//                                   waits until the current page has received the previous one
//     windowRect()                  screen rectangle {x, y, width, height} of the current window (its outer
//                                   position: the page fills our frameless windows)
//     spawn(args, {env, cwd})       starts another `lorvex` process on the same display and sandbox (no
//                                   automation); answers {child, done: Promise<{code, signal, stdout, stderr}>}
//     openBySecondStart(paths)      opens files through a second start, which the instance keeps until its page
//                                   listens
//     close()                       idempotent teardown (also run by the test context)
//
//   artifactsDir   absolute path of tests/e2e/.artifacts (driver and app logs land there too)
//   tinyPng        a valid 3 x 2 PNG (Buffer) for image tests
//
// Environment knobs: LORVEX_BINARY (program under test), E2E_KEEP=1 (keep sandboxes), E2E_TIMEOUT_SCALE (multiply
// every wait, for slow machines).

import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const rootDir = path.resolve(here, '../..');
// LORVEX_E2E_ARTIFACTS gives runs of the same test side by side their own folders.
export const artifactsDir = process.env.LORVEX_E2E_ARTIFACTS || path.join(here, '.artifacts');
const scale = Number(process.env.E2E_TIMEOUT_SCALE) || 1;
const ms = (n) => Math.round(n * scale);

/** A 3 x 2 red RGBA PNG. */
export const tinyPng = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAYAAACddGYaAAAAE0lEQVQI12P8z8DwnwEKmBiQAAAvHwICniTpQwAAAABJRU5ErkJggg==',
  'base64',
);

export function binaryPath() {
  return path.resolve(process.env.LORVEX_BINARY || path.join(rootDir, 'build/host/lorvex'));
}

// Every process group the harness started, so that even a crashed test run leaves nothing behind.
const groups = new Set();
// Every sandbox in use: daemons that leave the process group (the accessibility bus launcher detaches itself)
// still carry the sandbox's marker in their environment, and are swept by it.
const sandboxes = new Set();
function killAll() {
  for (const pid of groups) killGroup(pid);
  for (const root of sandboxes) sweep(root);
}
process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    killAll();
    process.exit(128 + os.constants.signals[signal]);
  });
}

/** Kills every process whose environment carries the marker of sandbox `root`. */
function sweep(root) {
  const marker = Buffer.from(`\0LORVEX_E2E_SANDBOX=${root}\0`);
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    let environ;
    try {
      environ = Buffer.concat([Buffer.from([0]), fs.readFileSync(`/proc/${entry}/environ`)]);
    } catch {
      continue;  // gone, or not ours
    }
    if (environ.includes(marker)) {
      try {
        process.kill(Number(entry), 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
}

function killGroup(pid) {
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    // already gone
  }
  groups.delete(pid);
}

/** Starts a program in its own process group, tracked for teardown. */
function startGroup(cmd, args, options) {
  const child = spawn(cmd, args, { ...options, detached: true });
  if (child.pid) groups.add(child.pid);
  child.on('exit', () => groups.delete(child.pid));
  return child;
}

async function stopGroup(child, graceMs = 2000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = once(child, 'exit');
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const timer = new Promise((r) => setTimeout(r, graceMs, 'late'));
  if ((await Promise.race([gone, timer])) === 'late') killGroup(child.pid);
  // Helpers of the program (web processes) may still be in the group after its leader left.
  killGroup(child.pid);
}

const sleep = (n) => new Promise((r) => setTimeout(r, n));

/** Polls `fn` until it answers a truthy value. */
export async function waitFor(fn, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + ms(timeout);
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}${last ? ` (last error: ${last.message})` : ''}`);
    }
    await sleep(interval);
  }
}

function withTimeout(promise, timeout, what) {
  let timer;
  return Promise.race([
    Promise.resolve(promise).finally(() => clearTimeout(timer)),
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out after ${timeout} ms: ${what}`)), timeout);
    }),
  ]);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function safeName(text) {
  return text.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 80) || 'test';
}

/** Starts Xvfb on a free display (it picks the number itself) and openbox on it. */
async function startDisplay(env, log) {
  const xvfb = startGroup(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp', '-noreset'],
    { env, stdio: ['ignore', log, log, 'pipe'] },
  );
  let text = '';
  const number = await withTimeout(
    new Promise((resolve, reject) => {
      xvfb.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
      xvfb.on('error', reject);
    }),
    ms(15000),
    'Xvfb start',
  ).catch(async (e) => {
    await stopGroup(xvfb);
    throw e;
  });
  const display = `:${number}`;
  const wm = startGroup('openbox', ['--sm-disable'], { env: { ...env, DISPLAY: display }, stdio: ['ignore', log, log] });
  // The window manager is ready once it announces itself on the root window.
  await waitFor(
    () => {
      const r = spawnSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: { ...env, DISPLAY: display } });
      return r.status === 0 && /window id/.test(String(r.stdout));
    },
    { timeout: 10000, what: 'openbox on the display' },
  ).catch(async (e) => {
    await stopGroup(wm);
    await stopGroup(xvfb);
    throw e;
  });
  // The pointer starts in the middle of the screen, over the centred windows: park it in a corner so that
  // nothing is hovered unless a test moves it there.
  spawnSync('xdotool', ['mousemove', '1919', '1199'], { env: { ...env, DISPLAY: display } });
  return { display, xvfb, wm };
}

async function startDriver(env, log) {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort();
    const driver = startGroup('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', log, log] });
    const url = `http://127.0.0.1:${port}`;
    try {
      await waitFor(
        async () => {
          if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
          const res = await fetch(`${url}/status`);
          return res.ok;
        },
        { timeout: 10000, what: 'WebKitWebDriver' },
      );
      return { driver, url };
    } catch (e) {
      await stopGroup(driver);
      if (attempt >= 2) throw e;
    }
  }
}

/** The environment of the app: the caller's, minus anything that would reach the real desktop or home. */
function appEnv(dirs, display, extra) {
  const env = { ...process.env };
  for (const key of Object.keys(env)) {
    if (/^(XDG_|DBUS_|WAYLAND_|GTK_|GDK_|WEBKIT_|LORVEX_)/.test(key)) delete env[key];
  }
  delete env.DISPLAY;
  Object.assign(env, {
    HOME: dirs.home,
    XDG_CONFIG_HOME: dirs.config,
    XDG_RUNTIME_DIR: dirs.runtime,
    // Temporary files (an update's installer) go with the sandbox.
    TMPDIR: dirs.tmp,
    XDG_DATA_HOME: path.join(dirs.home, '.local/share'),
    XDG_CACHE_HOME: path.join(dirs.home, '.cache'),
    GDK_BACKEND: 'x11',
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
    LANG: 'C.UTF-8',
    LORVEX_AUTOMATION: '1',
    LORVEX_E2E_SANDBOX: dirs.root,
    // Update checks go to a closed loopback port unless a test serves updates itself.
    LORVEX_UPDATE_URL: 'http://127.0.0.1:9/hx3ub9wq/lorvex/latest.json',
    // Telemetry likewise goes nowhere unless a test runs a collector.
    LORVEX_TELEMETRY_URL: 'http://127.0.0.1:9/r8vnj2ke/v1',
  });
  if (display) env.DISPLAY = display;
  return { ...env, ...extra };
}

function makeDirs(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `lorvex-e2e-${safeName(name).slice(0, 30)}-`));
  const dirs = {
    root,
    home: path.join(root, 'home'),
    config: path.join(root, 'config'),
    runtime: path.join(root, 'runtime'),
    docs: path.join(root, 'docs'),
    tmp: path.join(root, 'tmp'),
  };
  for (const d of [dirs.home, dirs.config, dirs.docs, dirs.tmp]) fs.mkdirSync(d, { recursive: true });
  // WebDriver's double click is two real clicks whose gap is the machine's: on a busy machine it can pass the
  // toolkit's 400 ms and split into two single clicks.
  fs.mkdirSync(path.join(dirs.config, 'gtk-3.0'));
  fs.writeFileSync(path.join(dirs.config, 'gtk-3.0/settings.ini'), '[Settings]\ngtk-double-click-time = 1000\n');
  fs.mkdirSync(dirs.runtime, { mode: 0o700 });
  return dirs;
}

/** What to run in the page for one `ipc` call; returns [status, text]. */
function pageIpc(p, body, raw, headers, done) {
  const init = { method: 'POST', headers: { ...headers } };
  // JSON goes as a plain text body like the pages' bridge sends it; raw bodies are octet streams.
  if (raw) {
    init.body = Uint8Array.from(atob(body), (c) => c.charCodeAt(0));
    init.headers['Content-Type'] = 'application/octet-stream';
  } else {
    init.body = body;
  }
  fetch(`ipc://localhost/${p}`, init)
    .then(async (res) => done([res.status, await res.text()]))
    .catch((e) => done([0, `fetch failed: ${e && e.message}`]));
}

class App {
  constructor(name, dirs) {
    this.name = name;
    this.dirs = dirs;
    this.configDir = path.join(dirs.config, 'LorvexMD');
    this.procs = [];
    this.closed = false;
    this.watches = 0;
  }

  artifact(name, ext) {
    fs.mkdirSync(artifactsDir, { recursive: true });
    return path.join(artifactsDir, `${safeName(this.name)}-${safeName(name)}.${ext}`);
  }

  async windows() {
    const current = await this.driver.getWindowHandle().catch(() => null);
    const out = [];
    for (const handle of await this.driver.getAllWindowHandles()) {
      try {
        await this.driver.switchTo().window(handle);
        out.push({ handle, url: await this.driver.getCurrentUrl() });
      } catch {
        // closed while we looked
      }
    }
    if (current) await this.driver.switchTo().window(current).catch(() => {});
    return out;
  }

  async window(match, { timeout = 20000 } = {}) {
    const test =
      match instanceof RegExp
        ? (url) => match.test(url)
        : (url) => {
            try {
              const u = new URL(url);
              return `${u.pathname.split('/').pop()}${u.hash}` === match || u.pathname.split('/').pop() === match;
            } catch {
              return false;
            }
          };
    const handle = await waitFor(
      async () => {
        for (const w of await this.windows()) {
          if (!test(w.url)) continue;
          await this.driver.switchTo().window(w.handle);
          const ready = await this.driver.executeScript('return document.readyState');
          if (ready === 'complete') return w.handle;
        }
        return null;
      },
      { timeout, what: `a window showing ${match}` },
    );
    return handle;
  }

  async windowByLabel(label, { timeout = 20000 } = {}) {
    return waitFor(
      async () => {
        for (const w of await this.windows()) {
          await this.driver.switchTo().window(w.handle);
          const own = await this.driver.executeScript('return window.__LORVEX_INIT__ && window.__LORVEX_INIT__.label');
          if (own === label && (await this.driver.executeScript('return document.readyState')) === 'complete') {
            return w.handle;
          }
        }
        return null;
      },
      { timeout, what: `the window labelled ${label}` },
    );
  }

  waitFor(fn, options) {
    return waitFor(fn, options);
  }

  async watch(fn, ...args) {
    const id = `w${++this.watches}`;
    await this.driver.executeScript(
      `const id = arguments[0];
       const args = Array.prototype.slice.call(arguments, 1);
       const notes = (window.__e2eWatch ??= {});
       notes[id] = null;
       const look = () => {
         if (notes[id] !== null) return false;
         let v = null;
         try {
           v = (${fn}).apply(null, args);
         } catch {
           v = null;
         }
         if (v) {
           notes[id] = v;
           observer.disconnect();
           return false;
         }
         return true;
       };
       const observer = new MutationObserver(look);
       observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
       const frame = () => look() && requestAnimationFrame(frame);
       frame();
       const timer = setInterval(() => look() || clearInterval(timer), 20);`,
      id,
      ...args,
    );
    return () => this.exec((key) => window.__e2eWatch?.[key] ?? null, id);
  }

  exec(fn, ...args) {
    return this.driver.executeScript(`return (${fn}).apply(null, arguments)`, ...args);
  }

  execAsync(fn, ...args) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
         .then((v) => done({ok: true, v}), (e) => done({ok: false, e: String(e && e.message || e)}));`,
      ...args,
    ).then((r) => {
      if (!r.ok) throw new Error(r.e);
      return r.v;
    });
  }

  async ipc(p, body = {}, { raw = false, headers = {} } = {}) {
    const payload = raw ? Buffer.from(body).toString('base64') : typeof body === 'string' ? body : JSON.stringify(body);
    const [status, text] = await this.driver.executeAsyncScript(
      `(${pageIpc})(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4])`,
      p,
      payload,
      raw,
      headers,
    );
    let value = text;
    try {
      value = JSON.parse(text);
    } catch {
      // not JSON: keep the text
    }
    return { status, value };
  }

  async invoke(command, args = {}) {
    const { status, value } = await this.ipc(command, args);
    if (status !== 200) throw new Error(typeof value === 'string' ? value : JSON.stringify(value));
    return value;
  }

  shell(op, args = {}) {
    return this.ipc(`shell/${op}`, args);
  }

  /**
   * Resizes the current window (`window.set_size`) and waits until its page has the new size and stands still at it:
   * the window manager and the page follow the request later, and a click meanwhile lands where an element was a
   * moment before.
   */
  async setSize(width, height) {
    await this.shell('window.set_size', { width, height });
    await this.untilStill(() => this.exec(() => [innerWidth, innerHeight, document.body.getBoundingClientRect().width]), {
      what: `the window at ${width} x ${height}, standing still`,
      accept: ([w, h]) => w === width && h === height,
    });
  }

  /**
   * Polls `read` (async) until it answers the same (as JSON) twice in a row, and that reading passes `accept`:
   * a window or page that still moves after a resize or a maximise.
   */
  async untilStill(read, { what, accept = () => true }) {
    let before = '';
    await this.waitFor(
      async () => {
        const reading = await read();
        const now = JSON.stringify(reading);
        const still = now === before && accept(reading);
        before = now;
        return still;
      },
      { what },
    );
  }

  async pushDialog(answer) {
    const { status, value } = await this.shell('test.dialog_push', answer);
    if (status !== 200) throw new Error(`dialog_push refused: ${JSON.stringify(value)}`);
  }

  async dialogLog() {
    const { status, value } = await this.shell('test.dialog_log', {});
    if (status !== 200) throw new Error(`dialog_log refused: ${JSON.stringify(value)}`);
    return value;
  }

  async screenshot(name) {
    const file = this.artifact(name, 'png');
    fs.writeFileSync(file, await this.pagePicture());
    return file;
  }

  /**
   * The driver's picture of the current page, as PNG bytes. Painted without compositing (no GPU here), the web view
   * hands the driver its next painted frame, and a page at rest paints none: an invisible spot repainted every
   * frame keeps one coming until the picture is taken.
   */
  async pagePicture() {
    await this.exec(() => {
      const spot = document.createElement('div');
      spot.setAttribute('data-e2e-repaint', '');
      spot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
      document.documentElement.append(spot);
      let n = 0;
      const step = () => {
        spot.style.background = n++ % 2 ? 'rgba(0, 0, 0, 0)' : 'rgba(0, 0, 1, 0)';
        if (spot.isConnected) requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    try {
      return Buffer.from(await this.driver.takeScreenshot(), 'base64');
    } finally {
      await this.exec(() => document.querySelectorAll('[data-e2e-repaint]').forEach((spot) => spot.remove())).catch(() => {});
    }
  }

  screenshotScreen(name) {
    const file = this.artifact(name, 'png');
    const r = spawnSync('import', ['-window', 'root', file], { env: this.env, timeout: ms(20000) });
    if (r.status !== 0) throw new Error(`import failed: ${r.stderr}`);
    return file;
  }

  xdotool(...args) {
    return this.x11Tool('xdotool', args);
  }

  wmctrl(...args) {
    return this.x11Tool('wmctrl', args);
  }

  x11Tool(tool, args) {
    const r = spawnSync(tool, args.map(String), { env: this.env, timeout: ms(20000), encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`${tool} ${args.join(' ')} failed: ${r.stderr}`);
    return r.stdout;
  }

  async pointerDrag(points, { button = 1 } = {}) {
    const [first, ...rest] = points.map(([x, y]) => [Math.round(x), Math.round(y)]);
    // The current page notes the pointer's moves, presses and releases as it receives them. Each step waits until
    // the page has had the previous one: a page busy with the drag otherwise finds a pile of queued events, and the
    // release at its end was now and then lost with the merged moves.
    await this.exec(() => {
      const seen = { x: null, y: null, buttons: 0, downs: 0, ups: 0 };
      if (!window.__e2ePointer) {
        const note = (e) => Object.assign(window.__e2ePointer, { x: e.screenX, y: e.screenY, buttons: e.buttons });
        addEventListener('mousemove', note, true);
        addEventListener('mousedown', (e) => (note(e), window.__e2ePointer.downs++), true);
        addEventListener('mouseup', (e) => (note(e), window.__e2ePointer.ups++), true);
      }
      window.__e2ePointer = seen;
    });
    const page = (test, what) =>
      waitFor(async () => test(await this.exec(() => window.__e2ePointer)), { what: `the page to receive ${what}` });
    this.xdotool('mousemove', '--sync', ...first);
    this.xdotool('mousedown', button);
    await page((p) => p.downs === 1, 'the press');
    let [px, py] = first;
    for (const [x, y] of rest) {
      let [sx, sy] = [px, py];
      for (let i = 1; i <= 8; i++) {
        const [nx, ny] = [Math.round(px + ((x - px) * i) / 8), Math.round(py + ((y - py) * i) / 8)];
        if (nx === sx && ny === sy) continue;
        this.xdotool('mousemove', '--sync', nx, ny);
        await page((p) => p.x === nx && p.y === ny && p.buttons !== 0, `the move to ${nx},${ny}`);
        [sx, sy] = [nx, ny];
      }
      [px, py] = [x, y];
    }
    this.xdotool('mouseup', button);
    await page((p) => p.ups === 1, 'the release');
  }

  async windowRect() {
    // The page's own idea of where it sits on the screen; the web view fills the window.
    return this.exec(() => ({
      x: window.screenX,
      y: window.screenY,
      width: window.innerWidth,
      height: window.innerHeight,
    }));
  }

  spawn(args, { env = {}, cwd = this.dirs.docs } = {}) {
    const childEnv = { ...this.env, ...env };
    delete childEnv.LORVEX_AUTOMATION;
    const child = startGroup(this.binary, args, { env: childEnv, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    this.procs.push(child);
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const done = new Promise((resolve) => {
      child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr }));
      child.on('error', (e) => resolve({ code: null, signal: null, stdout, stderr: String(e) }));
    });
    return { child, done };
  }

  /**
   * Opens files as a second start of the program does: the running instance keeps them until its page listens, so
   * nothing is lost to a page still starting (an event sent from a test would be).
   */
  async openBySecondStart(paths) {
    const { child, done } = this.spawn(paths);
    const timer = setTimeout(() => child.kill('SIGKILL'), ms(30000));
    const r = await done.finally(() => clearTimeout(timer));
    if (r.code !== 0) throw new Error(`the second start ended with ${r.code ?? r.signal}: ${r.stderr}`);
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    if (this.driver) {
      await withTimeout(this.driver.quit(), ms(10000), 'session end').catch(() => {});
    }
    for (const p of this.procs) await stopGroup(p);
    await stopGroup(this.webdriver);
    await stopGroup(this.wm);
    await stopGroup(this.xvfb);
    await stopGroup(this.bus);
    sweep(this.dirs.root);
    sandboxes.delete(this.dirs.root);
    if (this.logFd !== undefined) fs.closeSync(this.logFd);
    if (process.env.E2E_KEEP !== '1') fs.rmSync(this.dirs.root, { recursive: true, force: true });
  }
}

/**
 * A profile preparer whose settings.json has the privacy question answered (English unless `extra` says
 * otherwise), so the window starts without the first-run dialog.
 */
export const answeredProfile = (extra = {}) => async (dirs) => {
  const folder = path.join(dirs.config, 'LorvexMD');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(
    path.join(folder, 'settings.json'),
    JSON.stringify({ lang: 'en', privacy: { usage: false, autoError: false }, ...extra }, null, 2),
  );
};

/** Starts the app for one test; see the API block at the top. */
export async function launch(t, options = {}) {
  const name = t?.fullName ?? t?.name ?? 'test';
  const binary = options.binary ?? binaryPath();
  if (!fs.existsSync(binary)) throw new Error(`no program at ${binary}: build it first (scripts/setup.sh)`);
  const app = new App(name, makeDirs(name));
  app.binary = binary;
  t?.after?.(() => app.close());
  try {
    fs.mkdirSync(artifactsDir, { recursive: true });
    app.logFile = app.artifact('log', 'txt');
    app.logFd = fs.openSync(app.logFile, 'w');
    const files = [];
    for (const [rel, content] of Object.entries(options.files ?? {})) {
      const file = path.join(app.dirs.docs, rel);
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, content);
      files.push(file);
    }
    await options.prepare?.(app.dirs);

    sandboxes.add(app.dirs.root);
    const base = appEnv(app.dirs, null, {});
    // A session bus of its own, so that nothing autolaunches one on the display that outlives the test.
    const busAddress = `unix:path=${path.join(app.dirs.runtime, 'bus')}`;
    app.bus = startGroup('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=${busAddress}`], {
      env: base,
      stdio: ['ignore', app.logFd, app.logFd],
    });
    await waitFor(() => fs.existsSync(path.join(app.dirs.runtime, 'bus')), { timeout: 10000, what: 'the session bus' });
    base.DBUS_SESSION_BUS_ADDRESS = busAddress;
    const shown = await startDisplay(base, app.logFd);
    app.xvfb = shown.xvfb;
    app.wm = shown.wm;
    app.display = shown.display;
    app.env = appEnv(app.dirs, app.display, { DBUS_SESSION_BUS_ADDRESS: busAddress, ...options.env });

    const { driver, url } = await startDriver(app.env, app.logFd);
    app.webdriver = driver;
    const caps = new Capabilities({
      'webkitgtk:browserOptions': {
        binary,
        args: [...files, ...(options.args ?? [])],
        useOverlayScrollbars: true,
      },
    });
    const session = WebDriver.createSession(new Executor(new HttpClient(url)), caps);
    await withTimeout(session.getSession(), ms(options.timeout ?? 60000), `WebDriver session with ${binary}`);
    app.driver = session;
    await app.driver.manage().setTimeouts({ script: ms(30000) });
    app.files = files;
    return app;
  } catch (e) {
    await app.close();
    throw new Error(`launch failed (log: ${app.logFile}): ${e.message}`);
  }
}
