// Serves a folder on 127.0.0.1 only (the browser version's site/), as a plain static host does:
// the content types a browser needs (WebAssembly compiled as it streams in, the app manifest),
// and validators (ETag, Last-Modified) with "no-cache", so that a browser asks again each time and
// gets "304 Not Modified" for what it has. With { gzip: true }, a file's NAME.gz beside it is sent
// instead, compressed (Content-Encoding: gzip), to a browser that accepts it, as nginx's
// gzip_static does.
//
//     node tests/web/serve.mjs build/web/site [PORT]     (PORT 0: any free port, printed)
//
// For tests, serve() also gives:
//     server.delay(pattern)   requests whose path matches wait until the returned function is
//                             called (a download that takes its time, as long as a test likes)
//     server.requests         every request's path, in order
//     server.bytesSent        the bytes of every file sent whole (not the 304s)
//     server.sentWhole        path -> how many times it was sent whole
//     server.stop()           closes every connection too (the server gone, as when offline)
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.bin': 'application/octet-stream',
  '.png': 'image/png', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.mp3': 'audio/mpeg', '.svg': 'image/svg+xml',
};

export function serve(root, port = 0, { gzip = false } = {}) {
  const base = resolve(root);
  const delays = [];  // {pattern, waiting: [resume], released}
  const sockets = new Set();
  const server = createServer((req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    server.requests.push(path);
    const file = normalize(join(base, path.endsWith('/') ? path + 'index.html' : path));
    if (file !== base && !file.startsWith(base + sep)) {
      res.writeHead(403).end();
      return;
    }
    let st;
    try {
      st = statSync(file);
      if (!st.isFile()) throw new Error('not a file');
    } catch {
      res.writeHead(404).end();
      return;
    }
    let body = file, encoding = null;
    if (gzip && /\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
      try {
        const packed = statSync(file + '.gz');
        if (packed.isFile()) [body, encoding, st] = [file + '.gz', 'gzip', packed];
      } catch {
        // sent as it is
      }
    }
    const answer = () => {
      const etag = `"${encoding ? 'gz-' : ''}${st.size.toString(16)}-${Math.floor(st.mtimeMs).toString(16)}"`;
      const headers = { 'Cache-Control': 'no-cache', ETag: etag, 'Last-Modified': st.mtime.toUTCString(),
        Vary: 'Accept-Encoding' };
      if (encoding) headers['Content-Encoding'] = encoding;
      if (req.headers['if-none-match'] === etag) {
        res.writeHead(304, headers).end();
        return;
      }
      res.writeHead(200, Object.assign(headers, {
        'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
        'Content-Length': st.size,
      }));
      if (req.method === 'HEAD') return res.end();
      server.bytesSent += st.size;
      server.sentWhole.set(path, (server.sentWhole.get(path) || 0) + 1);
      createReadStream(body).pipe(res);
    };
    const delay = delays.find((d) => !d.released && d.pattern.test(path));
    if (delay) delay.waiting.push(answer);
    else answer();
  });
  server.requests = [];
  server.bytesSent = 0;
  server.sentWhole = new Map();
  server.delay = (pattern) => {
    const d = { pattern, waiting: [], released: false };
    delays.push(d);
    return () => {
      d.released = true;
      for (const go of d.waiting.splice(0)) go();
    };
  };
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  server.stop = () => new Promise((done) => {
    server.close(() => done());
    for (const s of sockets) s.destroy();
  });
  return new Promise((ok) => server.listen(port, '127.0.0.1', () => ok(server)));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await serve(process.argv[2] || '.', Number(process.argv[3] || 8080));
  console.log(`serving ${resolve(process.argv[2] || '.')} on http://127.0.0.1:${server.address().port}/`);
}
