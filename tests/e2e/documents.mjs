// Helpers of the editing suites: open documents side by side, show one and read its rendered markup, unlock it.
import fs from 'node:fs';
import path from 'node:path';
import { By } from 'selenium-webdriver';
import { launch, answeredProfile } from './harness.mjs';

/** Starts the app on an answered profile (with more settings when given) with the files, and waits until each has its tab. */
export async function launchWith(t, files, { timeout = 20_000, settings = {} } = {}) {
  const app = await launch(t, { files, prepare: answeredProfile(settings) });
  await app.window('index.html');
  await app.waitFor(() => app.exec((n) => document.querySelectorAll('[data-tab]').length === n, Object.keys(files).length), {
    what: 'every document open',
    timeout,
  });
  return app;
}

/**
 * Starts the app on an answered profile with an empty window and a file written to its documents folder, the open
 * chooser already answered with it: a click on the empty view's Open button opens it (a test times from that click).
 * @returns the app and the file's path
 */
export async function launchReadyToOpen(t, name, text) {
  const app = await launch(t, { prepare: answeredProfile() });
  await app.window('index.html');
  const file = path.join(app.dirs.docs, name);
  fs.writeFileSync(file, text);
  await app.waitFor(() => app.exec(() => !!document.querySelector('[data-open-file]')), { what: 'an empty view' });
  await app.pushDialog({ paths: [file] });
  return { app, file };
}

/** Shows the tab of a file and answers its rendered document's markup once no session is open in it. */
export async function showDoc(app, name) {
  const tab = await app.waitFor(
    async () => {
      for (const el of await app.driver.findElements(By.css('[data-tab]'))) {
        if ((await el.getAttribute('aria-label')).endsWith(`/${name}`)) return el;
      }
      return null;
    },
    { what: `the tab of ${name}` },
  );
  // Many tabs overflow the strip: bring the tab into view, then click it.
  if ((await tab.getAttribute('aria-selected')) !== 'true') await app.exec((el) => (el.scrollIntoView(), el.click()), tab);
  return app.waitFor(
    () =>
      app.execAsync(async (file) => {
        const markup = () => {
          const selected = document.querySelector('[data-tab][aria-selected="true"]');
          const doc = document.querySelector('article.doc');
          if (!selected?.getAttribute('aria-label')?.endsWith(`/${file}`) || !doc || doc.querySelector('.editing, .md-phantom')) return null;
          // The view's own marks (selected table row, column widths) are not part of the source.
          const copy = doc.cloneNode(true);
          for (const el of copy.querySelectorAll('[data-row-sel], [style]')) el.removeAttribute('data-row-sel'), el.removeAttribute('style');
          return copy.innerHTML;
        };
        // A long document mounts the parts around the viewport in the frames after its first: read once it holds still.
        const first = markup();
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return first !== null && markup() === first ? first : null;
      }, name),
    { what: `the document of ${name}` },
  );
}

/** Unlocks the shown document (documents open locked). */
export async function unlock(app) {
  // Reads go through waitFor: the driver now and then fails a read while the page re-renders.
  const state = () => app.exec(() => document.querySelector('[data-lock-btn]')?.getAttribute('data-lock-state'));
  const first = await app.waitFor(state, { what: 'the lock button' });
  if (first === 'locked') {
    await app.waitFor(async () => (await (await app.driver.findElement(By.css('[data-lock-btn]'))).click(), true), {
      what: 'a click on the lock',
    });
  }
  await app.waitFor(async () => (await state()) === 'unlocked', { what: 'the document unlocked' });
}
