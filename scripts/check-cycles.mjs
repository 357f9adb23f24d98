// Fails with the list of import cycles among the page modules (src/), type-only imports included. Part of `npm test`.
// Usage: node scripts/check-cycles.mjs [folder]
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import madge from 'madge';

const root = resolve(fileURLToPath(import.meta.url), '../..');
const folder = resolve(root, process.argv[2] ?? 'src');
const result = await madge(folder, { fileExtensions: ['ts', 'tsx'], tsConfig: resolve(root, 'tsconfig.json') });
// An import that cannot be resolved would hide the cycles through it.
// Text files imported raw (`?raw`) import nothing, so they cannot hide a cycle.
const skipped = result.warnings().skipped.filter((name) => !name.endsWith('?raw'));
const cycles = result.circular();
if (skipped.length) console.error(`check-cycles: unresolved imports:\n  ${skipped.join('\n  ')}`);
if (cycles.length) console.error(`check-cycles: ${cycles.length} import cycle(s):\n${cycles.map((c) => `  ${[...c, c[0]].join(' -> ')}`).join('\n')}`);
if (skipped.length || cycles.length) process.exit(1);
console.log(`check-cycles: ${Object.keys(result.obj()).length} modules, no import cycle`);
