// Builds the third-party notices the About page shows, from what the product really ships: the npm packages the
// pages bundle (the runtime packages of package-lock.json) and the Debian libraries the host links (their
// copyright files). One framed section per licence with one sorted line per component, then the licence's text.
//
//   node scripts/third-party-notices.mjs          writes src/legal/THIRD_PARTY_NOTICES.txt
//   node scripts/third-party-notices.mjs --check  fails when that file is stale
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
export const noticesPath = join(root, 'src/legal/THIRD_PARTY_NOTICES.txt');

/** The shared libraries the host links (host/CMakeLists.txt) plus the header-only JSON library. */
const HOST_FILES = [
  'libwebkit2gtk-4.1.so.0',
  'libgtk-3.so.0',
  'libgio-2.0.so.0',
  'libcurl.so.4',
  'libbrotlidec.so.1',
  'libpcre2-8.so.0',
  'libsodium.so.23',
  'libicuuc.so.72',
  '/usr/include/nlohmann/json.hpp',
];

/** Section names by licence identifier (SPDX or Debian's); the order is the sections' order. */
const SECTIONS = [
  ['MIT License', ['MIT', 'Expat']],
  ['Apache License 2.0', ['Apache-2.0']],
  ['BSD 3-Clause License', ['BSD-3-Clause', 'BSD-3-clause', 'BSD-3-clause-Cambridge']],
  ['BSD 2-Clause License', ['BSD-2-Clause', 'BSD-2-clause']],
  ['ISC License', ['ISC']],
  ['curl License', ['curl']],
  ['BSD Zero Clause License', ['0BSD']],
  ['The Unlicense', ['Unlicense']],
  ['GNU Library General Public License 2.0 or later', ['LGPL-2+', 'LGPL-2.0-or-later']],
  ['GNU Lesser General Public License 2.1 or later', ['LGPL-2.1+', 'LGPL-2.1-or-later']],
  ['Mozilla Public License 2.0', ['MPL-2.0']],
  ['Eclipse Public License 2.0', ['EPL-2.0']],
];

/** Licence texts Debian ships whole. */
const COMMON_LICENSES = {
  'Apache License 2.0': 'Apache-2.0',
  'Mozilla Public License 2.0': 'MPL-2.0',
  'GNU Library General Public License 2.0 or later': 'LGPL-2',
  'GNU Lesser General Public License 2.1 or later': 'LGPL-2.1',
};

function sectionOf(id) {
  // A choice of licences ("(MPL-2.0 OR Apache-2.0)"): the first one listed; a sum ("A and B"): its first part.
  const first = id.replace(/^\(|\)$/g, '').split(/\s+(?:OR|or|AND|and)\s+/)[0].replace(/ with .*$/, '').trim();
  const hit = SECTIONS.find(([, ids]) => ids.includes(first));
  if (!hit) throw new Error(`third-party notices: no section for the licence "${id}"; add it to SECTIONS`);
  return hit[0];
}

const readJson = (p) => JSON.parse(readFileSync(p, 'utf8'));

function licenseFile(dir) {
  if (!existsSync(dir)) return null;
  const name = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return name ? readFileSync(join(dir, name), 'utf8') : null;
}

/** The first rights line of a licence file, without its "Copyright" word variants collapsed. */
function rightsNotice(text) {
  const line = text?.split('\n').map((l) => l.trim()).find((l) => /^(copyright|\(c\)|©)\s/i.test(l));
  return line ? line.replace(/\s+/g, ' ') : '';
}

/** A licence text with its rights lines taken out, so that it reads as the licence's standard text. */
const standardText = (text) =>
  text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .filter((l) => !/^\s*(copyright|\(c\)|©)\s/i.test(l))
    .join('\n')
    .replace(/^\s*\n+/, '')
    .replace(/\n{3,}/g, '\n\n')
    .trimEnd();

function npmComponents() {
  const lock = readJson(join(root, 'package-lock.json'));
  const out = [];
  for (const [key, entry] of Object.entries(lock.packages)) {
    if (!key || entry.dev || entry.link) continue;
    const dir = join(root, key);
    const name = key.slice(key.lastIndexOf('node_modules/') + 'node_modules/'.length);
    const pkg = existsSync(join(dir, 'package.json')) ? readJson(join(dir, 'package.json')) : {};
    const text = licenseFile(dir);
    let license = entry.license ?? pkg.license ?? pkg.licenses?.[0]?.type;
    if (typeof license === 'object') license = license?.type;
    if (!license && text && /Permission is hereby granted, free of charge/.test(text)) license = 'MIT';
    if (!license) throw new Error(`third-party notices: ${name} names no licence`);
    out.push({ name, version: entry.version, license, notice: rightsNotice(text), text });
  }
  return out;
}

/** The paragraphs of a Debian machine-readable copyright file. */
function dep5(text) {
  return text.split(/\n\s*\n/).map((para) => {
    const fields = {};
    let last = null;
    for (const line of para.split('\n')) {
      const m = /^([A-Za-z-]+):\s?(.*)$/.exec(line);
      if (m) fields[(last = m[1])] = m[2];
      else if (last && /^\s/.test(line)) fields[last] += `\n${line.trim() === '.' ? '' : line.trim()}`;
    }
    return fields;
  });
}

function debianComponents() {
  const out = [];
  const seen = new Set();
  for (const file of HOST_FILES) {
    const pattern = file.startsWith('/') ? file : `*/${file}`;
    const owner = execFileSync('dpkg', ['-S', pattern], { encoding: 'utf8' }).split('\n')[0];
    const pkg = owner.slice(0, owner.indexOf(':'));
    if (seen.has(pkg)) continue;
    seen.add(pkg);
    const version = execFileSync('dpkg-query', ['-W', '-f=${Version}', pkg], { encoding: 'utf8' });
    const copyright = readFileSync(`/usr/share/doc/${pkg}/copyright`, 'utf8');
    const paras = dep5(copyright);
    const main = paras.find((p) => p.Files?.split(/\s+/).includes('*')) ?? paras.find((p) => p.License) ?? {};
    const license = (main.License ?? '').split('\n')[0].trim();
    const holder = (main.Copyright ?? '').split('\n').map((l) => l.trim()).find((l) => l !== '') ?? '';
    const standalone = paras.find((p) => p.License && !p.Files && p.License.split('\n')[0].trim() === license);
    const body = standalone ? standalone.License.split('\n').slice(1).join('\n') : null;
    out.push({
      name: pkg,
      version,
      license,
      notice: holder ? (/^(copyright|©|\(c\))/i.test(holder) ? holder : `Copyright ${holder}`) : '',
      text: body,
    });
  }
  return out;
}

/** The whole notices text. */
export function buildNotices() {
  const components = [...npmComponents(), ...debianComponents()];
  const sections = new Map();
  for (const c of components) {
    const name = sectionOf(c.license);
    if (!sections.has(name)) sections.set(name, new Map());
    const byName = sections.get(name);
    const prev = byName.get(c.name);
    if (prev) {
      if (!prev.versions.includes(c.version)) prev.versions.push(c.version);
      prev.notice ||= c.notice;
      prev.text ||= c.text;
    } else byName.set(c.name, { versions: [c.version], notice: c.notice, text: c.text });
  }
  const lines = [
    'Lorvex includes the components listed below, each under the licence shown below it.',
  ];
  for (const [section] of SECTIONS) {
    const byName = sections.get(section);
    if (!byName) continue;
    const names = [...byName.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
    const common = COMMON_LICENSES[section];
    const text = common
      ? readFileSync(`/usr/share/common-licenses/${common}`, 'utf8')
      : names.map((n) => byName.get(n).text).find((t) => t && t.trim());
    if (!text) throw new Error(`third-party notices: no text for "${section}"`);
    lines.push('', `━━ ${section} ━━`, '');
    for (const n of names) {
      const c = byName.get(n);
      lines.push(`${n} ${c.versions.join(', ')}${c.notice ? ` — ${c.notice}` : ''}`);
    }
    lines.push('', standardText(text));
  }
  return `${lines.join('\n')}\n`;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const text = buildNotices();
  if (process.argv.includes('--check')) {
    const current = existsSync(noticesPath) ? readFileSync(noticesPath, 'utf8') : '';
    if (current !== text) {
      console.error('src/legal/THIRD_PARTY_NOTICES.txt is stale: run node scripts/third-party-notices.mjs');
      process.exit(1);
    }
  } else writeFileSync(noticesPath, text);
}
