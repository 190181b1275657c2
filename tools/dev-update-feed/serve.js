#!/usr/bin/env node
// A local HTTPS server for update feeds and packages, for tests and scripts/run only.
//
//   node serve.js --root DIR --cert CERT.pem --key KEY.pem [--port 0] [--log FILE]
//                  [--origin-file FILE] [--stdin-lifeline]
//
// Serves the files under DIR (read afresh on every request, so a test may rewrite them between
// cycles). In files ending in ".json" the text {{origin}} is replaced by the server's own origin
// (https://127.0.0.1:PORT), so a feed can name packages on this server before its port is known.
// DIR/routes.json, when present, answers chosen paths specially:
//   { "/path": { "status": 302, "headers": {"location": "http://..."}, "body": "text",
//                "fill": 5000000 } }
// "fill" sends that many bytes of "x" as the body. {{origin}} is replaced in headers and bodies.
// Prints the origin on one line once it listens (and writes it to --origin-file, for callers that
// start the server in the background); logs "METHOD PATH" per request to --log.
// Listens on 127.0.0.1 only and stops on SIGTERM or SIGINT, or when its standard input closes
// while --stdin-lifeline is given.

import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

function parseArgs(argv) {
  const opts = { port: 0, log: null, originFile: null, lifeline: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--root') opts.root = path.resolve(next());
    else if (a === '--cert') opts.cert = next();
    else if (a === '--key') opts.key = next();
    else if (a === '--port') opts.port = Number.parseInt(next(), 10);
    else if (a === '--log') opts.log = next();
    else if (a === '--origin-file') opts.originFile = next();
    else if (a === '--stdin-lifeline') opts.lifeline = true;
    else throw new Error(`unknown argument ${a}`);
  }
  if (!opts.root || !opts.cert || !opts.key)
    throw new Error('--root, --cert and --key are required');
  if (!Number.isInteger(opts.port) || opts.port < 0 || opts.port > 65535)
    throw new Error('bad --port');
  return opts;
}

let opts;
try {
  opts = parseArgs(process.argv.slice(2));
} catch (e) {
  process.stderr.write(`serve.js: ${e.message}\n`);
  process.exit(2);
}

let origin = '';
const fillOrigin = (text) => text.split('{{origin}}').join(origin);

function readRoutes() {
  try {
    return JSON.parse(fs.readFileSync(path.join(opts.root, 'routes.json'), 'utf8'));
  } catch (e) {
    if (e.code === 'ENOENT') return {};
    throw e;
  }
}

function answer(req, res) {
  const url = new URL(req.url, origin);
  if (opts.log) fs.appendFileSync(opts.log, `${req.method} ${url.pathname}\n`);
  const route = readRoutes()[url.pathname];
  if (route) {
    const headers = {};
    for (const [k, v] of Object.entries(route.headers ?? {})) headers[k] = fillOrigin(String(v));
    res.writeHead(route.status ?? 200, headers);
    if (route.fill) {
      const chunk = Buffer.alloc(64 * 1024, 'x');
      let left = route.fill;
      const pump = () => {
        while (left > 0) {
          const n = Math.min(left, chunk.length);
          left -= n;
          if (!res.write(n === chunk.length ? chunk : chunk.subarray(0, n))) {
            res.once('drain', pump);
            return;
          }
        }
        res.end();
      };
      res.on('error', () => {});
      pump();
      return;
    }
    res.end(route.body !== undefined ? fillOrigin(String(route.body)) : undefined);
    return;
  }
  // Static files: the path must stay inside the root.
  const file = path.resolve(opts.root, '.' + decodeURIComponent(url.pathname));
  if (!file.startsWith(opts.root + path.sep) || path.basename(file) === 'routes.json') {
    res.writeHead(404).end();
    return;
  }
  let data;
  try {
    data = fs.readFileSync(file);
  } catch {
    res.writeHead(404).end();
    return;
  }
  if (file.endsWith('.json')) {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(fillOrigin(data.toString('utf8')));
  } else {
    res.writeHead(200, { 'content-type': 'application/octet-stream' });
    res.end(data);
  }
}

const server = https.createServer(
  { cert: fs.readFileSync(opts.cert), key: fs.readFileSync(opts.key) },
  (req, res) => {
    try {
      answer(req, res);
    } catch (e) {
      process.stderr.write(`serve.js: ${e.stack}\n`);
      if (!res.headersSent) res.writeHead(500);
      res.end();
    }
  },
);
server.listen(opts.port, '127.0.0.1', () => {
  origin = `https://127.0.0.1:${server.address().port}`;
  if (opts.originFile) {
    fs.writeFileSync(`${opts.originFile}.part`, `${origin}\n`);
    fs.renameSync(`${opts.originFile}.part`, opts.originFile);
  }
  process.stdout.write(`${origin}\n`);
});
const stop = () => {
  server.close(() => process.exit(0));
  // Open keep-alive connections would hold close() back.
  setTimeout(() => process.exit(0), 500).unref();
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (opts.lifeline) {
  process.stdin.on('end', () => process.exit(0));
  process.stdin.on('error', () => process.exit(0));
  process.stdin.resume();
}
