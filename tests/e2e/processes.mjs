// The machine's processes as /proc shows them, for tests and benchmarks that look at what the app runs.
import fs from 'node:fs';

/** Every process now: pid -> {ppid, comm, ticks (user + system CPU)}. */
export function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const f = stat.slice(close + 2).split(' ');
      table.set(Number(entry), { ppid: Number(f[1]), comm: stat.slice(stat.indexOf('(') + 1, close), ticks: Number(f[11]) + Number(f[12]) });
    } catch {}
  }
  return table;
}

/** A process and every process under it: [{pid, ppid, comm, ticks}]. */
export function processTree(pid) {
  const table = processTable();
  const out = [pid];
  for (let i = 0; i < out.length; i++) for (const [child, p] of table) if (p.ppid === out[i]) out.push(child);
  return out.filter((p) => table.has(p)).map((p) => ({ pid: p, ...table.get(p) }));
}
