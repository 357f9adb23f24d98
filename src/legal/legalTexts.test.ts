import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { buildNotices, noticesPath } from '../../scripts/third-party-notices.mjs';
import { LEGAL_TEXTS, LICENSE_TEXT, THIRD_PARTY_NOTICES } from './legalTexts';

describe('legal texts', () => {
  it('offers both views with their titles', () => {
    expect(Object.keys(LEGAL_TEXTS)).toEqual(['license', 'thirdParty']);
    expect(LEGAL_TEXTS.license.title).toBe('set.license');
    expect(LEGAL_TEXTS.thirdParty.title).toBe('set.thirdParty');
  });

  it('gives the licence its title, date, introduction and ten numbered sections, with no framed lines', () => {
    const lines = LICENSE_TEXT.split('\n');
    expect(lines[0]).toBe('Lorvex End User License Agreement');
    expect(lines[2]).toMatch(/^Last updated: \d{1,2} \w+ \d{4}$/);
    const headings = lines.filter((l) => /^\d+\. /.test(l)).map((l) => l.replace(/^(\d+)\. .*/, '$1'));
    expect(headings).toEqual(['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
    expect(LICENSE_TEXT).not.toContain('━━');
  });

  it('keeps the generated notices in step with the shipped components', () => {
    // Stale when a dependency or a linked library changed: run `node scripts/third-party-notices.mjs`.
    expect(readFileSync(noticesPath, 'utf8')).toBe(buildNotices());
  });

  it('frames each licence section and sorts its component lines by name', () => {
    const lines = THIRD_PARTY_NOTICES.split('\n');
    const heads = lines.flatMap((l, i) => (/^━━ .+ ━━$/.test(l) ? [i] : []));
    expect(heads.length).toBeGreaterThan(3);
    for (const h of heads) {
      expect(lines[h - 1]).toBe('');
      expect(lines[h + 1]).toBe('');
      const end = lines.indexOf('', h + 2);
      const names = lines.slice(h + 2, end).map((l) => l.split(' ')[0]);
      expect(names.length).toBeGreaterThan(0);
      expect(names).toEqual([...names].sort());
    }
  });
});
