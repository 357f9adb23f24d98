// A telemetry collector on 127.0.0.1 for end-to-end tests: records each post and answers `status`.
import http from 'node:http';

/**
 * Starts the collector; it stops when the test ends.
 * @returns {{posts: {path, type, body}[], status: number, base: string}} `base` is the address for
 *   LORVEX_TELEMETRY_URL; set `status` to change the answer of later posts
 */
export async function startCollector(t) {
  const collector = { posts: [], status: 200 };
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      collector.posts.push({ path: req.url, type: req.headers['content-type'], body: JSON.parse(body) });
      res.writeHead(collector.status).end();
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  collector.base = `http://127.0.0.1:${server.address().port}/r8vnj2ke/v1`;
  return collector;
}
