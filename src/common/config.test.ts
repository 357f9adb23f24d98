import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from './bridge';
import {
  changedKeys,
  configFiles,
  earlyConfigSettled,
  parseJsonArray,
  parseJsonObject,
  readConfigFile,
  readConfigFilesEarly,
  updateConfigFile,
} from './config';
import { FakeHost } from './testing/configHost';
import { defaultSettings } from './settings';

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  setBridge(host.bridge);
});
afterEach(() => setBridge(null));

describe('configuration client surface', () => {
  it('names the four files', () => {
    expect(Object.values(configFiles)).toEqual(['settings.json', 'documents.json', 'session.json', 'fonts.json']);
  });

  it('readConfigFile passes the host error on', async () => {
    host.files.set('a.json', '{"x":1}');
    expect(await readConfigFile('a.json')).toBe('{"x":1}');
    expect(await readConfigFile('missing.json')).toBe('');
    host.fail('config_read', 'Permission denied (os error 13)');
    await expect(readConfigFile('a.json')).rejects.toBe('Permission denied (os error 13)');
  });

  it('a file asked for ahead is read once for its first reader; later reads ask the host again', async () => {
    host.files.set('a.json', 'first');
    host.files.set('b.json', 'b');
    host.fail('config_read', 'busy');
    readConfigFilesEarly(['b.json', 'a.json']);
    await earlyConfigSettled();
    host.files.set('a.json', 'second');
    const reads = () => host.calls.filter((c) => c.command === 'config_read').length;
    expect(reads()).toBe(2);
    // The first answer, even though the file changed since; the early failure reaches its reader.
    await expect(readConfigFile('b.json')).rejects.toBe('busy');
    expect(await readConfigFile('a.json')).toBe('first');
    expect(reads()).toBe(2);
    expect(await readConfigFile('a.json')).toBe('second');
    expect(reads()).toBe(3);
  });
});

describe('JSON readers', () => {
  it.each([
    ['', {}, []],
    ['{"a":1}', { a: 1 }, []],
    ['[1,{"b":2}]', {}, [1, { b: 2 }]],
    ['null', {}, []],
    ['"text"', {}, []],
    ['{broken', {}, []],
  ])('%j', (text, obj, list) => {
    expect(parseJsonObject(text)).toEqual(obj);
    expect(parseJsonArray(text)).toEqual(list);
  });
});

describe('changedKeys', () => {
  it.each([
    ['absent members differ', {}, { a: 1, b: null }, [], { a: 1, b: null }],
    ['equal JSON is unchanged', { a: { x: [1] } }, { a: { x: [1] } }, [], {}],
    ['member order counts', { a: { x: 1, y: 2 } }, { a: { y: 2, x: 1 } }, [], { a: { y: 2, x: 1 } }],
    ['members only in old are not reported', { gone: 1, a: 1 }, { a: 1 }, [], {}],
    ['excluded names', {}, { a: 1, privacy: {} }, ['privacy'], { a: 1 }],
  ])('%s', (_n, prev, next, excluded, expected) => {
    expect(changedKeys(prev, next, excluded)).toEqual(expected);
  });

  it('reports every default key against an empty object, in model order', () => {
    const all = Object.keys(defaultSettings());
    expect(Object.keys(changedKeys({}, defaultSettings()))).toEqual(all);
    expect(Object.keys(changedKeys({}, defaultSettings(), ['privacy']))).toEqual(all.filter((k) => k !== 'privacy'));
  });
});

describe('updateConfigFile', () => {
  it('creates a missing file, expecting the empty text, written with two-space indentation', async () => {
    let seen: unknown;
    const written = await updateConfigFile('documents.json', (c) => {
      seen = structuredClone(c);
      return { ...c, 'C:/a.md': { zoom: 1.5 } };
    });
    expect(seen).toEqual({});
    expect(written).toEqual({ 'C:/a.md': { zoom: 1.5 } });
    expect(host.writes()).toEqual([
      { name: 'documents.json', content: '{\n  "C:/a.md": {\n    "zoom": 1.5\n  }\n}', expect: '' },
    ]);
  });

  it('replaces an array where an object is expected, and the other way round', async () => {
    host.files.set('documents.json', '[1,2]');
    const seen: unknown[] = [];
    await updateConfigFile('documents.json', (c) => (seen.push(c), { a: 1 }));
    host.files.set('fonts.json', '{"a":1}');
    await updateConfigFile<unknown[]>('fonts.json', (c) => (seen.push(c), [...c, 'x']), true);
    expect(seen).toEqual([{}, []]);
    expect(host.files.get('documents.json')).toBe('{\n  "a": 1\n}');
    expect(host.files.get('fonts.json')).toBe('[\n  "x"\n]');
  });

  it('applies its change on top of a concurrent writer', async () => {
    host.files.set('settings.json', '{"lang":"en"}');
    let other = true;
    host.beforeWrite = () => {
      if (!other) return;
      other = false; // another window writes between our read and our write, once
      host.files.set('settings.json', '{"lang":"ja","tocDepth":4}');
    };
    const written = await updateConfigFile('settings.json', (c) => ({ ...c, railFolded: true }));
    expect(written).toEqual({ lang: 'ja', tocDepth: 4, railFolded: true });
    expect(JSON.parse(host.files.get('settings.json')!)).toEqual(written);
    expect(host.writes().map((w) => w.expect)).toEqual(['{"lang":"en"}', '{"lang":"ja","tocDepth":4}']);
  });

  it('gives up after five conflicts, leaving the other writers content', async () => {
    let n = 0;
    host.beforeWrite = () => host.files.set('settings.json', `{"n":${++n}}`);
    let calls = 0;
    const written = await updateConfigFile('settings.json', (c) => (calls++, { ...c, mine: true }));
    expect(written).toBeNull();
    expect(calls).toBe(5);
    expect(host.writes()).toHaveLength(5);
    expect(host.files.get('settings.json')).toBe('{"n":5}');
  });

  it.each(['invalid_name', 'Input/output error (os error 5)', 'conflict '])(
    'returns null after one attempt on %j',
    async (error) => {
      host.fail('config_write', error);
      expect(await updateConfigFile('settings.json', (c) => c)).toBeNull();
      expect(host.writes()).toHaveLength(1);
    },
  );

  it('takes a failed read as the empty file', async () => {
    host.fail('config_read', 'Input/output error (os error 5)');
    expect(await updateConfigFile('settings.json', (c) => ({ ...c, a: 1 }))).toEqual({ a: 1 });
    expect(host.writes()[0].expect).toBe('');
  });

  it('keeps a "__proto__" member of the file', async () => {
    host.files.set('settings.json', '{"__proto__":{"x":1},"a":1}');
    await updateConfigFile('settings.json', (c) => c);
    expect(JSON.parse(host.files.get('settings.json')!)).toEqual(JSON.parse('{"__proto__":{"x":1},"a":1}'));
  });
});
