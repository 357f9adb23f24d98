// The main page's side of telemetry in the real app: an unhandled rejection offered in the error bar and the
// report dialog, sent scrubbed, and sent unseen once the user chose so; the feedback dialog with its refusals, its
// notices and the privacy links; consent withdrawn in the settings window reaching every main window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { By } from 'selenium-webdriver';

import { startCollector } from './collector.mjs';
import { answeredProfile, launch } from './harness.mjs';

const T = { timeout: 180_000 };
const scale = Number(process.env.E2E_TIMEOUT_SCALE) || 1;
const settle = (ms) => new Promise((r) => setTimeout(r, ms * scale));

/** Rejects a promise from a timer, so that the reason reaches the page's listener unmuted, with a deep stack. */
const rejectLater = (app, message) =>
  app.exec((m) => {
    const deep = (n) => (n > 0 ? deep(n - 1) : Promise.reject(new Error(m)));
    setTimeout(() => void deep(40), 0);
  }, message);

/** Waits until the element is there and its opening animation has ended: a pointer click meanwhile can miss. */
const shown = (app, css, what) =>
  app.waitFor(
    () => app.exec((c) => document.querySelector(c)?.getAnimations({ subtree: true }).length === 0, css),
    { what },
  );
const barText = (app) => app.exec(() => document.querySelector('[data-notice-bar]')?.textContent ?? null);
const click = (app, css) => app.driver.findElement(By.css(css)).click();
const settingsFile = (app) => JSON.parse(fs.readFileSync(path.join(app.dirs.config, 'LorvexMD', 'settings.json'), 'utf8'));
const themes = async (app, name) => {
  for (const theme of ['dark', 'light']) {
    await app.exec((v) => document.documentElement.setAttribute('data-theme', v), theme);
    // The kit's buttons fade their colours.
    await settle(1000);
    await app.screenshot(`${name}-${theme}`);
  }
  await app.exec(() => document.documentElement.setAttribute('data-theme', 'dark'));
};

test('an unhandled rejection waits for the user, goes scrubbed on Send, and "Always send" sends the next one unseen', T, async (t) => {
  const collector = await startCollector(t);
  const env = { LORVEX_TELEMETRY_URL: collector.base, LORVEX_TELEMETRY_DELAYS: '3600,3600' };
  const app = await launch(t, { files: { 'a.md': '# A\n\nText.\n' }, prepare: answeredProfile(), env });
  await app.window('index.html');
  await app.waitFor(() => app.exec(() => document.querySelectorAll('[data-tab]').length === 1), { what: 'a.md open' });

  await rejectLater(app, 'open /home/me/My Notes/plan.md failed');
  await app.waitFor(async () => (await barText(app)) === 'An error occurred', { what: 'the error bar' });
  await themes(app, 'error-bar');
  await settle(500);
  assert.equal(collector.posts.length, 0, 'nothing leaves before the user saw it');

  await shown(app, '[data-notice-bar]', 'the bar still');
  await click(app, '[data-notice-bar]');
  await shown(app, '[data-error-report]', 'the dialog');
  const fields = () =>
    app.exec(() =>
      Object.fromEntries([...document.querySelectorAll('[data-error-field]')].map((c) => [c.dataset.errorField, c.textContent])),
    );
  await app.waitFor(async () => (await fields()).os !== '', { what: 'the OS text' });
  const report = await fields();
  assert.equal(report.message, 'Error: open <path> failed');
  assert.equal(report.kind, 'Error');
  assert.match(report.time, /^\d{4}-\d\d-\d\d \d\d:\d\d$/);
  assert.ok(!report.location.includes('/home/me'));
  await themes(app, 'report-dialog');

  await click(app, '[data-error-send]');
  await app.waitFor(() => collector.posts.length === 1, { what: 'the report sent' });
  const [post] = collector.posts;
  assert.equal(post.path, '/r8vnj2ke/v1/errors');
  assert.equal(post.body.kind, 'webview_unhandled');
  assert.equal(post.body.message, 'Error: open <path> failed');
  assert.equal(post.body.location, report.location);
  assert.equal(settingsFile(app).privacy.autoError, false);

  // "Always send without confirmation" with Send: stored, and the next error goes without a dialog.
  await rejectLater(app, 'second failure');
  await app.waitFor(async () => (await barText(app)) === 'An error occurred', { what: 'the second bar' });
  await shown(app, '[data-notice-bar]', 'the bar still');
  await click(app, '[data-notice-bar]');
  await shown(app, '[data-error-report]', 'the second dialog');
  await click(app, '[data-error-auto]');
  await click(app, '[data-error-send]');
  await app.waitFor(() => collector.posts.length === 2, { what: 'the second report' });
  assert.equal(collector.posts[1].body.message, 'Error: second failure');
  await app.waitFor(() => settingsFile(app).privacy?.autoError === true, { what: 'autoError stored' });

  await rejectLater(app, 'third failure');
  await app.waitFor(() => collector.posts.length === 3, { what: 'the third report, unseen' });
  assert.equal(collector.posts[2].body.message, 'Error: third failure');
  await settle(500);
  assert.deepEqual(await app.exec(() => [!!document.querySelector('[data-error-report]'), document.querySelector('[data-notice-bar]')?.dataset.leaving ?? null]), [false, null]);
});

test('feedback: a web address keeps Send disabled, plain text is sent without contact, a held one says so', T, async (t) => {
  const collector = await startCollector(t);
  const privacyUrl = 'https://maker.invalid/privacy/';
  let record = '';
  const app = await launch(t, {
    env: { LORVEX_TELEMETRY_URL: collector.base, LORVEX_TELEMETRY_DELAYS: '3600,3600', LORVEX_PRIVACY_URL: privacyUrl },
    prepare: async (dirs) => {
      await answeredProfile({ privacy: { usage: true, autoError: false } })(dirs);
      // The desktop's handler of web addresses: a program that records the address it is given.
      record = path.join(dirs.root, 'opened-urls.txt');
      const script = path.join(dirs.root, 'record-url.sh');
      fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
      const apps = path.join(dirs.home, '.local/share/applications');
      fs.mkdirSync(apps, { recursive: true });
      fs.writeFileSync(
        path.join(apps, 'record-url.desktop'),
        `[Desktop Entry]\nType=Application\nName=Record URL\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
      );
      fs.writeFileSync(
        path.join(dirs.config, 'mimeapps.list'),
        '[Default Applications]\nx-scheme-handler/http=record-url.desktop\nx-scheme-handler/https=record-url.desktop\n',
      );
    },
  });
  await app.window('index.html');
  const openDialog = async () => {
    await click(app, '[data-header-btn="feedback"]');
    await shown(app, '[data-feedback]', 'the feedback dialog');
  };
  const sendEnabled = () => app.exec(() => !document.querySelector('[data-feedback-send]').disabled);
  const noticeWatch = (text) =>
    app.watch((want) => [...document.querySelectorAll('[data-ext-notice]')].map((n) => n.innerText.trim()).find((s) => s.startsWith(want)), text);

  await openDialog();
  await app.driver.findElement(By.css('[data-feedback-body]')).sendKeys('It fails on www.example.com and in C:\\Users\\me\\a.md');
  await app.waitFor(() => app.exec(() => document.querySelector('[data-feedback-error]').textContent === 'URLs cannot be included'), {
    what: 'the URL error',
  });
  assert.equal(await sendEnabled(), false);
  assert.equal(await app.exec(() => document.querySelector('[data-feedback-path]')?.textContent), 'The text contains a file path');
  await themes(app, 'feedback-url');

  // The privacy link opens the privacy page with the desktop's handler.
  await click(app, '[data-feedback] [data-privacy-policy]');
  await app.waitFor(() => fs.existsSync(record) && fs.readFileSync(record, 'utf8') === `${privacyUrl}\n`, { what: 'the privacy page opened' });

  // Cancel keeps nothing; plain text goes.
  await click(app, '[data-feedback] [data-slot="dialog-footer"] button');
  await openDialog();
  assert.equal(await app.exec(() => document.querySelector('[data-feedback-body]').value), '');
  await click(app, '[data-feedback-kind] [data-v="request"]');
  await app.driver.findElement(By.css('[data-feedback-body]')).sendKeys('The table filter forgets its choice');
  assert.equal(await sendEnabled(), true);
  const sentNotice = await noticeWatch('Feedback sent');
  await click(app, '[data-feedback-send]');
  await app.waitFor(sentNotice, { what: 'the "Feedback sent" notice' });
  await app.waitFor(() => collector.posts.length === 1, { what: 'the feedback post' });
  assert.equal(collector.posts[0].path, '/r8vnj2ke/v1/feedback');
  assert.deepEqual([collector.posts[0].body.kind, collector.posts[0].body.body], ['request', 'The table filter forgets its choice']);
  assert.equal('contact' in collector.posts[0].body, false);
  assert.equal(await app.exec(() => document.querySelector('[data-feedback]')), null);

  // Within the minute this page cannot send again.
  await openDialog();
  await app.driver.findElement(By.css('[data-feedback-body]')).sendKeys('again');
  assert.equal(await sendEnabled(), false);
  await click(app, '[data-feedback] [data-slot="dialog-footer"] button');

  // Another main window has its own minute: at 503 the host keeps the feedback for the next start.
  collector.status = 503;
  assert.equal(await app.invoke('open_new_window'), 'main-2');
  await app.windowByLabel('main-2');
  await app.waitFor(() => app.exec(() => document.querySelector('[data-header-btn="feedback"]') !== null), { what: 'main-2 shown' });
  await openDialog();
  await app.driver.findElement(By.css('[data-feedback-body]')).sendKeys('Held until later');
  const heldNotice = await noticeWatch('Could not send the feedback');
  await click(app, '[data-feedback-send]');
  const held = await app.waitFor(heldNotice, { what: 'the failure notice' });
  assert.equal(held, 'Could not send the feedback\nIt will be sent again at the next startup');
  assert.equal(collector.posts.length, 2);

  // The settings window's privacy row opens the same page.
  await app.invoke('open_settings', { category: 'general' });
  await app.window('settings.html#general');
  await shown(app, '.set-dlg', 'the settings dialog');
  await click(app, '[data-set-row="privacyPolicy"]');
  await app.waitFor(() => fs.readFileSync(record, 'utf8') === `${privacyUrl}\n${privacyUrl}\n`, { what: 'the privacy page opened again' });
});

test('consent withdrawn in the settings window reaches every main window, each telling the host once', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile({ privacy: { usage: true, autoError: false } }) });
  const main = await app.window('index.html');
  // Each main page's calls of usage_clear are counted where they leave it.
  const countClears = () =>
    app.exec(() => {
      window.__clears = 0;
      const send = window.fetch;
      window.fetch = (url, init) => {
        if (String(url).endsWith('/usage_clear')) window.__clears++;
        return send(url, init);
      };
    });
  await app.waitFor(() => app.exec(() => document.querySelector('[data-titlebar]') !== null), { what: 'main shown' });
  await countClears();
  assert.equal(await app.invoke('open_new_window'), 'main-2');
  const second = await app.windowByLabel('main-2');
  await app.waitFor(() => app.exec(() => document.querySelector('[data-titlebar]') !== null), { what: 'main-2 shown' });
  await countClears();

  await app.invoke('open_settings', { category: 'general' });
  await app.window('settings.html#general');
  await app.waitFor(() => app.exec(() => document.querySelector('[data-set-row="privacyUsage"] [role="switch"]') !== null), { what: 'the row' });
  await click(app, '[data-set-row="privacyUsage"] [role="switch"]');
  await click(app, '[data-set-save]');
  await app.waitFor(() => settingsFile(app).privacy?.usage === false, { what: 'consent withdrawn' });
  for (const handle of [main, second]) {
    await app.driver.switchTo().window(handle);
    await app.waitFor(() => app.exec(() => window.__clears === 1), { what: 'one usage_clear' });
  }
  await settle(1500);
  for (const handle of [main, second]) {
    await app.driver.switchTo().window(handle);
    assert.equal(await app.exec(() => window.__clears), 1);
  }
});
