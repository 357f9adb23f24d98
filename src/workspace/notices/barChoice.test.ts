import { describe, expect, it } from 'vitest';
import { chooseNoticeBar, type NoticeBarInputs } from './barChoice';
import type { NoticeBarSpec } from './notices';

const bar = (text: string): NoticeBarSpec => ({ icon: null, text });
const error = bar('error');
const update = bar('update');
const skill = bar('skill');

describe('chooseNoticeBar', () => {
  it.each<[string, NoticeBarInputs, NoticeBarSpec | null]>([
    ['nothing on offer', {}, null],
    ['all null', { error: null, update: null, skill: null }, null],
    ['the skill bar alone', { error: null, update: null, skill }, skill],
    ['an update beats the skill bar', { error: null, update, skill }, update],
    ['an error beats both', { error, update, skill }, error],
    ['an error beats the skill bar', { error, skill }, error],
  ])('%s', (_name, inputs, expected) => {
    expect(chooseNoticeBar(inputs)).toBe(expected);
  });
});
