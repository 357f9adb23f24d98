import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../common/bridge';
import { renderSettings, type RenderedSettings } from './testing/renderSettings';

let page: RenderedSettings | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  setBridge(null);
});

const open = async (settings: string) => (page = await renderSettings(settings, { fragment: 'skill' }));
/** The target box, line by line, each line tagged with its kind. */
const box = (p: RenderedSettings) =>
  [...p.el.querySelector('[data-skill-paths]')!.children].map((e) =>
    e.hasAttribute('data-skill-store') ? `+ ${e.textContent}` : e.hasAttribute('data-skill-remove') ? `- ${e.textContent}` : e.textContent,
  );
const skill = () => page!.store.effective()!.skill;

describe('Skill page', () => {
  it.each<[string, string, ((p: RenderedSettings) => Promise<void>) | null, (string | null)[]]>([
    ['nothing chosen', '{}', null, ['The Lorvex Skill is not used']],
    ['saved targets, even with a file missing on disk', '{"skill":{"claude":true}}', null, [
      'The Lorvex Skill is already installed in the following locations',
      '+ /home/u/.claude/skills/lorvex-md/SKILL.md',
    ]],
    ['a new target', '{"skill":{"claude":true}}', (p) => p.click(p.row('skillAgents')!.querySelector('.set-toggle')), [
      'Clicking “Save” installs the Lorvex Skill in the following locations',
      '+ /home/u/.claude/skills/lorvex-md/SKILL.md',
      '+ /home/u/.agents/skills/lorvex-md/SKILL.md',
    ]],
    ['a dropped target', '{"skill":{"claude":true,"dirs":["/p/s"]}}', (p) => p.click(p.row('skillDir0')!.querySelector('.set-x')), [
      'The Lorvex Skill is already installed in the following locations',
      '+ /home/u/.claude/skills/lorvex-md/SKILL.md',
      'The Lorvex Skill will be deleted from the following locations',
      '- /p/s/lorvex-md/SKILL.md',
    ]],
  ])('target box: %s', async (_name, settings, act, lines) => {
    const p = await open(settings);
    await act?.(p);
    expect(box(p)).toEqual(lines);
  });

  it('Auto-update is disabled and ignores the arrows while no target is chosen', async () => {
    const p = await open('{}');
    expect(p.row('skillAuto')!.hasAttribute('data-off')).toBe(true);
    await p.click(p.row('skillAuto')!.querySelector('.set-label'));
    p.key('ArrowLeft');
    expect(skill().auto).toBe(true);
  });

  it('Choose folder adds a folder once, however it is spelled', async () => {
    const p = await open('{"skill":{"dirs":["/p/s"]}}');
    p.host.bridge.answerDialog(['/p/s/'], ['/q/t']);
    await p.click(p.row('skillAdd'));
    await p.click(p.row('skillAdd'));
    expect(skill().dirs).toEqual(['/p/s', '/q/t']);
    expect(p.rowIds().filter((id) => id.startsWith('skillDir'))).toEqual(['skillDir0', 'skillDir1']);
  });
});
