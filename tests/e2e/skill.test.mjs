// The agent skill end to end: Save on the Skill page installs the skill file in the chosen folders and the main
// window reports each one; at start the window `main` rewrites an installed file of an older version.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { answeredProfile, launch } from './harness.mjs';

const T = { timeout: 300_000 };
const SKILL = 'lorvex-md/SKILL.md';

async function find(app, selector) {
  return app.waitFor(() => app.driver.findElements({ css: selector }).then((l) => l[0]), { what: selector });
}
const click = async (app, selector) => (await find(app, selector)).click();
const frames = (app) => app.exec(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** Starts recording the notices the current window shows (they leave after a few seconds). */
const recordNotices = (app) =>
  app.exec(() => {
    window.__seen = [];
    const note = () => {
      for (const n of document.querySelectorAll('[data-ext-notice]')) {
        const line = `${n.querySelector('.notice-t')?.textContent} | ${n.querySelector('.notice-s')?.textContent ?? ''}`;
        if (!window.__seen.includes(line)) window.__seen.push(line);
      }
    };
    new MutationObserver(note).observe(document.body, { childList: true, subtree: true });
    note();
  });
const seenNotices = (app) => app.exec(() => window.__seen);

test('Save installs the skill in .claude/skills and a custom folder; the main window reports both', T, async (t) => {
  const app = await launch(t, { prepare: answeredProfile({ theme: 'light' }) });
  const main = await app.window('index.html');
  await find(app, 'header[data-titlebar]');
  await recordNotices(app);
  const custom = path.join(app.dirs.docs, 'project', '.claude', 'skills');
  fs.mkdirSync(custom, { recursive: true });

  await app.invoke('open_settings', { category: 'skill' });
  await app.window('settings.html#skill');
  await find(app, '[data-skill-paths]');
  const box = () => app.exec(() => [...document.querySelector('[data-skill-paths]').children].map((e) => e.textContent));
  assert.deepEqual(await box(), ['The Lorvex Skill is not used']);
  assert.equal(await app.exec(() => document.querySelector('[data-set-row="skillAuto"] .set-toggle').disabled), true);

  await click(app, '[data-set-row="skillClaude"] .set-toggle');
  await app.pushDialog({ paths: [custom] });
  await click(app, '[data-set-row="skillAdd"]');
  await find(app, '[data-set-row="skillDir0"]');
  const claudeFile = path.join(app.dirs.home, '.claude/skills', SKILL);
  const customFile = path.join(custom, SKILL);
  assert.deepEqual(await box(), ['Clicking “Save” installs the Lorvex Skill in the following locations', claudeFile, customFile]);
  for (const mode of ['light', 'dark']) {
    await app.exec((m) => document.documentElement.setAttribute('data-theme', m), mode);
    await (await find(app, '[data-set-row="skillDir0"]')).click();
    await frames(app);
    await app.screenshot(`skill-page-${mode}`);
  }
  await app.exec(() => document.documentElement.setAttribute('data-theme', 'light'));
  await click(app, '[data-set-save]');
  await app.waitFor(async () => !(await app.windows()).some((w) => w.url.includes('settings.html')), { what: 'settings closed' });

  const text = fs.readFileSync(claudeFile, 'utf8');
  assert.match(text, /^---\nname: lorvex-md\n/);
  assert.equal(fs.readFileSync(customFile, 'utf8'), text);
  await app.driver.switchTo().window(main);
  await app.waitFor(async () => (await seenNotices(app)).length >= 2, { what: 'two notices' });
  assert.deepEqual(await seenNotices(app), [`Installed the Lorvex Skill | ${claudeFile}`, `Installed the Lorvex Skill | ${customFile}`]);
  const saved = JSON.parse(fs.readFileSync(path.join(app.configDir, 'settings.json'), 'utf8'));
  assert.deepEqual(saved.skill, { claude: true, agents: false, dirs: [custom], auto: true });
  assert.equal(saved.skillBarSeen, '1.0.12');
});

test('at start, main rewrites an installed skill file of an older version', T, async (t) => {
  let planted = '';
  const app = await launch(t, {
    prepare: async (dirs) => {
      await answeredProfile({ skill: { claude: true, agents: false, dirs: [], auto: true } })(dirs);
      planted = path.join(dirs.home, '.claude/skills', SKILL);
      fs.mkdirSync(path.dirname(planted), { recursive: true });
      fs.writeFileSync(planted, '---\nname: lorvex-md\nmetadata:\n  version: "0.0.15"\n---\n# Old\n');
    },
  });
  await app.window('index.html');
  await app.waitFor(() => fs.readFileSync(planted, 'utf8').includes('version: "0.0.16"'), { what: 'the file rewritten' });
  await app.waitFor(
    () => app.exec(() => [...document.querySelectorAll('[data-ext-notice]')].map((n) => n.innerText).join('\n')),
    { what: 'a notice' },
  );
  const shown = await app.exec(() =>
    [...document.querySelectorAll('[data-ext-notice]')].map((n) => [n.querySelector('.notice-t').textContent, n.querySelector('.notice-s').textContent]),
  );
  assert.deepEqual(shown, [['Updated the Lorvex Skill', planted]]);
});
