#!/usr/bin/env node
// A development stand-in for Tavrin's account service, for tests and scripts/run. It speaks the
// host's four requests exactly (sign-in start page, token exchange, refresh, logout) on
// 127.0.0.1 over TLS with a certificate made at start-up, and can be told to fail through a
// separate plain-HTTP control port. It never talks to Google: the start page signs in a fixed
// development user at once and sends the browser to the loopback callback.
//
// Prints one JSON line on stdout when ready: {"origin","control","caFile","pid"}.

import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

// ---- options -----------------------------------------------------------------------------------

function parseArgs(argv) {
  const opts = {
    stateDir: null,
    port: 0,
    controlPort: 0,
    appCodePrefix: 'tac_',
    refreshPrefix: 'trt_',
    userId: '3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f',
    email: 'dev.user@example.com',
    displayName: 'Dev User',
    accessTtl: 3600,
    refreshTtl: 30 * 24 * 3600,
  };
  for (let i = 0; i < argv.length; i++) {
    const [key, inline] = argv[i].split(/=(.*)/s, 2);
    const value = () => (inline !== undefined ? inline : argv[++i]);
    switch (key) {
      case '--state-dir':
        opts.stateDir = value();
        break;
      case '--port':
        opts.port = Number(value());
        break;
      case '--control-port':
        opts.controlPort = Number(value());
        break;
      case '--app-code-prefix':
        opts.appCodePrefix = value();
        break;
      case '--refresh-prefix':
        opts.refreshPrefix = value();
        break;
      case '--user-id':
        opts.userId = value();
        break;
      case '--email':
        opts.email = value();
        break;
      case '--display-name':
        opts.displayName = value();
        break;
      case '--access-ttl':
        opts.accessTtl = Number(value());
        break;
      case '--refresh-ttl':
        opts.refreshTtl = Number(value());
        break;
      case '--help':
        process.stdout.write(fs.readFileSync(new URL('./README.md', import.meta.url), 'utf8'));
        process.exit(0);
        break;
      default:
        process.stderr.write(`dev-account-service: unknown option ${argv[i]}\n`);
        process.exit(2);
    }
  }
  for (const p of [opts.appCodePrefix, opts.refreshPrefix]) {
    if (!/^[a-z]{3}_$/.test(p)) {
      process.stderr.write(
        `dev-account-service: prefix ${p} is not three lower-case letters and _\n`,
      );
      process.exit(2);
    }
  }
  return opts;
}

const opts = parseArgs(process.argv.slice(2));
const stateDir = opts.stateDir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-dev-account-'));
fs.mkdirSync(stateDir, { recursive: true });

// ---- certificate: a throw-away CA and a leaf for 127.0.0.1 ---------------------------------

function makeCertificates(dir) {
  const f = (name) => path.join(dir, name);
  if (
    fs.existsSync(f('ca.pem')) &&
    fs.existsSync(f('server.pem')) &&
    fs.existsSync(f('server.key'))
  ) {
    return { ca: f('ca.pem'), cert: f('server.pem'), key: f('server.key') };
  }
  const run = (...args) => execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  run(
    'req',
    '-x509',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:prime256v1',
    '-nodes',
    '-keyout',
    f('ca.key'),
    '-out',
    f('ca.pem'),
    '-days',
    '7',
    '-subj',
    '/CN=Tavrin dev account CA',
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign,cRLSign',
  );
  run(
    'req',
    '-newkey',
    'ec',
    '-pkeyopt',
    'ec_paramgen_curve:prime256v1',
    '-nodes',
    '-keyout',
    f('server.key'),
    '-out',
    f('server.csr'),
    '-subj',
    '/CN=127.0.0.1',
  );
  fs.writeFileSync(
    f('server.ext'),
    'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n',
  );
  run(
    'x509',
    '-req',
    '-in',
    f('server.csr'),
    '-CA',
    f('ca.pem'),
    '-CAkey',
    f('ca.key'),
    '-CAcreateserial',
    '-out',
    f('server.pem'),
    '-days',
    '7',
    '-extfile',
    f('server.ext'),
  );
  return { ca: f('ca.pem'), cert: f('server.pem'), key: f('server.key') };
}

const certs = makeCertificates(stateDir);

// ---- accounts, codes and sessions ---------------------------------------------------------

const b64url = (buf) => buf.toString('base64url');
const randomText = (n = 32) => b64url(crypto.randomBytes(n));
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

const world = {
  user: { id: opts.userId, email: opts.email, display_name: opts.displayName },
  accessTtl: opts.accessTtl,
  refreshTtl: opts.refreshTtl,
  refreshExpiresAtText: null, // a fixed text for "refresh_expires_at", when set
  signInError: null, // the error the start page reports instead of an app code
  appCodes: new Map(), // code → {challenge, deviceId, user, used}
  refreshTokens: new Map(), // token → {installationId, user, family, revoked}
  accessTokens: new Map(), // token → {family}
  requests: [],
  failures: [], // [{endpoint, mode, status, body, delayMs, times}]
  held: [], // callbacks of held requests
  reachable: true,
};

function issueTokens(installationId, user, family) {
  const refresh = opts.refreshPrefix + randomText();
  const access = 'at_' + randomText();
  world.refreshTokens.set(refresh, { installationId, user, family, revoked: false });
  world.accessTokens.set(access, { family });
  const expiresAt =
    world.refreshExpiresAtText ??
    new Date(Date.now() + world.refreshTtl * 1000).toISOString().replace(/\.\d{3}Z$/, 'Z');
  return {
    token_type: 'Bearer',
    access_token: access,
    expires_in: world.accessTtl,
    refresh_token: refresh,
    refresh_expires_at: expiresAt,
    user,
  };
}

function revokeFamily(family) {
  for (const rec of world.refreshTokens.values()) if (rec.family === family) rec.revoked = true;
  for (const [token, rec] of world.accessTokens)
    if (rec.family === family) world.accessTokens.delete(token);
}

// ---- request checks -------------------------------------------------------------------------

// The body must be compact JSON with exactly these keys in this order.
function readExactBody(text, keys) {
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  if (JSON.stringify(Object.keys(value)) !== JSON.stringify(keys)) return null;
  if (JSON.stringify(value) !== text) return null;
  return value;
}

function headersProblem(req, { bearer }) {
  if (req.headers.accept !== 'application/json') return 'Accept must be application/json';
  if (req.headers['content-type'] !== 'application/json')
    return 'Content-Type must be application/json';
  if (!bearer && req.headers.authorization !== undefined) return 'no Authorization header expected';
  if (bearer && !/^Bearer \S+$/.test(req.headers.authorization ?? ''))
    return 'Authorization: Bearer expected';
  if (!/^Tavrin-desktop\/\S+$/.test(req.headers['user-agent'] ?? ''))
    return 'unexpected User-Agent';
  if (req.headers.cookie !== undefined) return 'no cookie expected';
  return null;
}

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, {
    'Content-Type': 'application/json',
    'Content-Length': Buffer.byteLength(body),
  });
  res.end(body);
}

function problem(res, status, text) {
  sendJson(res, status, { error: text });
}

// ---- failure modes --------------------------------------------------------------------------

function takeFailure(endpoint) {
  const i = world.failures.findIndex((f) => f.endpoint === endpoint || f.endpoint === '*');
  if (i < 0) return null;
  const f = world.failures[i];
  if (f.times > 0 && --f.times === 0) world.failures.splice(i, 1);
  return f;
}

// Answers through a failure mode when one applies; true when the request was answered.
function applyFailure(endpoint, res, proceed) {
  const f = takeFailure(endpoint);
  if (!f) return false;
  switch (f.mode) {
    case 'status':
      res.writeHead(f.status ?? 500, { 'Content-Type': 'application/json', ...(f.headers ?? {}) });
      res.end(f.body ?? '{"error":"failure mode"}');
      return true;
    case 'malformed':
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(f.body ?? '{"token_type":"Bearer",');
      return true;
    case 'oversize':
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"pad":"' + 'x'.repeat(70000) + '"}');
      return true;
    case 'drop':
      res.socket.destroy();
      return true;
    case 'slow':
      setTimeout(proceed, f.delayMs ?? 1000);
      return true;
    case 'hold':
      world.held.push(proceed);
      return true;
    default:
      return false;
  }
}

// ---- the API ----------------------------------------------------------------------------------

function startPage(req, res, url) {
  const q = url.searchParams;
  const challenge = q.get('code_challenge');
  const state = q.get('state');
  const redirect = q.get('redirect_uri');
  const deviceId = q.get('device_id');
  const names = [...q.keys()];
  const expected = [
    'code_challenge',
    'code_challenge_method',
    'state',
    'redirect_uri',
    'device_id',
  ];
  if (JSON.stringify(names) !== JSON.stringify(expected))
    return problem(res, 400, 'query keys or their order');
  if (q.get('code_challenge_method') !== 'S256') return problem(res, 400, 'code_challenge_method');
  if (!/^[A-Za-z0-9_-]{43}$/.test(challenge ?? '') || !/^[A-Za-z0-9_-]{43}$/.test(state ?? '')) {
    return problem(res, 400, 'code_challenge or state');
  }
  if (!UUID.test(deviceId ?? '')) return problem(res, 400, 'device_id');
  let target;
  try {
    target = new URL(redirect);
  } catch {
    return problem(res, 400, 'redirect_uri');
  }
  if (
    target.protocol !== 'http:' ||
    target.hostname !== '127.0.0.1' ||
    target.pathname !== '/callback' ||
    target.search !== '' ||
    target.hash !== '' ||
    target.port === '' ||
    redirect !== `http://127.0.0.1:${target.port}/callback`
  ) {
    return problem(res, 400, 'redirect_uri must be http://127.0.0.1:{port}/callback');
  }
  const back = new URL(redirect);
  back.searchParams.set('state', state);
  if (world.signInError) {
    back.searchParams.set('error', world.signInError);
  } else {
    const code = opts.appCodePrefix + randomText();
    world.appCodes.set(code, { challenge, deviceId, user: world.user, used: false });
    back.searchParams.set('app_code', code);
  }
  const location = back.toString();
  const page =
    `<!doctype html><meta charset=utf-8><title>Dev sign-in</title>` +
    `<p>Signed in as ${world.user.email ?? world.user.id}. <a href="${location}">Return to Tavrin</a></p>`;
  res.writeHead(302, {
    Location: location,
    'Content-Type': 'text/html; charset=utf-8',
    'Cache-Control': 'no-store',
  });
  res.end(page);
}

function tokenExchange(req, res, body) {
  const bad = headersProblem(req, { bearer: false });
  if (bad) return problem(res, 400, bad);
  const keys = [
    'app_code',
    'code_verifier',
    'installation_id',
    'device_name',
    'os_version',
    'app_version',
  ];
  const value = readExactBody(body, keys);
  if (!value) return problem(res, 400, 'body must be compact JSON with ' + keys.join(','));
  const record = world.appCodes.get(value.app_code);
  if (!record || record.used) return problem(res, 401, 'unknown or used app code');
  record.used = true;
  const challenge = b64url(
    crypto.createHash('sha256').update(value.code_verifier, 'ascii').digest(),
  );
  if (challenge !== record.challenge) return problem(res, 401, 'code verifier does not match');
  if (value.installation_id !== record.deviceId)
    return problem(res, 401, 'installation does not match');
  if (typeof value.device_name !== 'string' || value.device_name === '')
    return problem(res, 400, 'device_name');
  sendJson(res, 200, issueTokens(value.installation_id, record.user, randomText(8)));
}

function refresh(req, res, body) {
  const bad = headersProblem(req, { bearer: false });
  if (bad) return problem(res, 400, bad);
  const value = readExactBody(body, ['installation_id', 'refresh_token']);
  if (!value) return problem(res, 400, 'body must be {"installation_id","refresh_token"}');
  const record = world.refreshTokens.get(value.refresh_token);
  if (!record || record.revoked || record.installationId !== value.installation_id) {
    if (record && record.revoked) revokeFamily(record.family); // a replayed token ends its family
    return problem(res, 401, 'refresh token refused');
  }
  record.revoked = true; // rotated: each refresh token is good once
  sendJson(res, 200, issueTokens(record.installationId, record.user, record.family));
}

function logout(req, res, body) {
  const bad = headersProblem(req, { bearer: true });
  if (bad) return problem(res, 400, bad);
  if (body !== '{}') return problem(res, 400, 'body must be {}');
  const token = req.headers.authorization.slice('Bearer '.length);
  const record = world.accessTokens.get(token);
  if (!record) return problem(res, 401, 'unknown access token');
  revokeFamily(record.family);
  res.writeHead(204);
  res.end();
}

const routes = {
  'POST /v1/auth/token': ['token', tokenExchange],
  'POST /v1/auth/refresh': ['refresh', refresh],
  'POST /v1/auth/logout': ['logout', logout],
};

function api(req, res) {
  const chunks = [];
  let size = 0;
  req.on('data', (c) => {
    size += c.length;
    if (size <= 1 << 20) chunks.push(c);
  });
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    const url = new URL(req.url, 'https://127.0.0.1');
    world.requests.push({
      method: req.method,
      path: url.pathname,
      query: url.search,
      headers: req.headers,
      body,
    });
    if (req.method === 'GET' && url.pathname === '/v1/auth/google/start') {
      if (applyFailure('start', res, () => startPage(req, res, url))) return;
      return startPage(req, res, url);
    }
    const route = routes[`${req.method} ${url.pathname}`];
    if (!route) return problem(res, 404, 'not found');
    const [endpoint, handler] = route;
    if (applyFailure(endpoint, res, () => handler(req, res, body))) return;
    handler(req, res, body);
  });
}

// ---- servers ----------------------------------------------------------------------------------

const apiServer = https.createServer(
  { key: fs.readFileSync(certs.key), cert: fs.readFileSync(certs.cert) },
  api,
);
const sockets = new Set();
apiServer.on('connection', (s) => {
  sockets.add(s);
  s.on('close', () => sockets.delete(s));
});
let apiPort = opts.port;

function listenApi() {
  return new Promise((resolve, reject) => {
    apiServer.once('error', reject);
    apiServer.listen(apiPort, '127.0.0.1', () => {
      apiServer.off('error', reject);
      apiPort = apiServer.address().port;
      resolve();
    });
  });
}

// Unreachable: the port stops accepting and open connections are cut, so clients see a
// connection failure rather than an answer.
function makeUnreachable() {
  world.reachable = false;
  apiServer.close();
  for (const s of sockets) s.destroy();
}

function readJson(req) {
  return new Promise((resolve) => {
    let text = '';
    req.on('data', (c) => (text += c));
    req.on('end', () => {
      try {
        resolve(text ? JSON.parse(text) : {});
      } catch {
        resolve(null);
      }
    });
  });
}

const control = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const input = await readJson(req);
  if (input === null) return problem(res, 400, 'control bodies are JSON');
  const ok = (value = { ok: true }) => sendJson(res, 200, value);
  switch (`${req.method} ${url.pathname}`) {
    case 'POST /fail': {
      const modes = ['status', 'malformed', 'oversize', 'drop', 'slow', 'hold'];
      const endpoints = ['start', 'token', 'refresh', 'logout', '*'];
      if (!modes.includes(input.mode) || !endpoints.includes(input.endpoint ?? '*')) {
        return problem(res, 400, `mode one of ${modes}, endpoint one of ${endpoints}`);
      }
      world.failures.push({ endpoint: input.endpoint ?? '*', times: input.times ?? -1, ...input });
      return ok();
    }
    case 'POST /clear':
      world.failures = [];
      return ok();
    case 'POST /reset': {
      // Back to the state at start: no failures, nothing held or recorded, no sessions.
      world.failures = [];
      world.held.splice(0).forEach((proceed) => proceed());
      if (!world.reachable) {
        world.reachable = true;
        await listenApi();
      }
      Object.assign(world, {
        user: { id: opts.userId, email: opts.email, display_name: opts.displayName },
        accessTtl: opts.accessTtl,
        refreshTtl: opts.refreshTtl,
        refreshExpiresAtText: null,
        signInError: null,
        requests: [],
      });
      world.appCodes.clear();
      world.refreshTokens.clear();
      world.accessTokens.clear();
      return ok();
    }
    case 'POST /release': {
      const held = world.held.splice(0);
      held.forEach((proceed) => proceed());
      return ok({ released: held.length });
    }
    case 'GET /held':
      return ok({ held: world.held.length });
    case 'POST /unreachable':
      makeUnreachable();
      return ok();
    case 'POST /reachable':
      if (!world.reachable) {
        world.reachable = true;
        await listenApi();
      }
      return ok();
    case 'POST /user':
      world.user = {
        id: input.id,
        email: input.email ?? null,
        display_name: input.display_name ?? null,
      };
      return ok();
    case 'POST /sign-in-error':
      world.signInError = input.error ?? null;
      return ok();
    case 'POST /tokens':
      if (input.accessTtl !== undefined) world.accessTtl = input.accessTtl;
      if (input.refreshTtl !== undefined) world.refreshTtl = input.refreshTtl;
      if (input.refreshExpiresAt !== undefined) world.refreshExpiresAtText = input.refreshExpiresAt;
      return ok();
    case 'POST /revoke-all':
      for (const rec of world.refreshTokens.values()) rec.revoked = true;
      world.accessTokens.clear();
      return ok();
    case 'GET /requests':
      return ok({ requests: world.requests });
    case 'GET /sessions': {
      const live = [...world.refreshTokens.entries()]
        .filter(([, r]) => !r.revoked)
        .map(([t, r]) => ({
          refreshToken: t,
          installationId: r.installationId,
          userId: r.user.id,
        }));
      return ok({ live, accessTokens: world.accessTokens.size });
    }
    default:
      return problem(res, 404, 'unknown control request');
  }
});

await listenApi();
await new Promise((resolve) => control.listen(opts.controlPort, '127.0.0.1', resolve));

process.stdout.write(
  JSON.stringify({
    origin: `https://127.0.0.1:${apiPort}`,
    control: `http://127.0.0.1:${control.address().port}`,
    caFile: certs.ca,
    pid: process.pid,
  }) + '\n',
);

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => process.exit(0));
}
