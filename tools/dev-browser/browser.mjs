#!/usr/bin/env node
// A stand-in for the user's browser, set through $BROWSER in tests and scripts/run. It opens the
// sign-in start page it is given, reads where the account service sends it (the loopback
// callback) and goes there, like a browser after a successful Google sign-in. Hostile steps send
// what a stray page or another local process might send to the loopback port instead.
//
//   node browser.mjs [--steps follow] [--log FILE] URL
//
// Steps, run in order (comma-separated):
//   follow           GET the callback address the start page redirected to
//   replay           the same callback again (after a first follow)
//   favicon          GET /favicon.ico on the loopback port
//   post             POST to /callback
//   wrong-state      the callback with another state of the same length
//   duplicate-state  the callback with its state given twice
//   oversize         9,000 bytes of request head without the blank line that ends it
//   none             do nothing (the browser "stays open")
// Each step writes one JSON line {step, status, body} or {step, error} to the log (stderr
// without --log). The certificate of a development account service is trusted through
// TAVRIN_DEV_CA_FILE.

import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';

const args = process.argv.slice(2);
let steps = ['follow'];
let logFile = null;
let url = null;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--steps') steps = args[++i].split(',');
  else if (args[i] === '--log') logFile = args[++i];
  else url = args[i];
}
if (!url) {
  process.stderr.write('dev-browser: no address given\n');
  process.exit(2);
}

function log(entry) {
  const line = JSON.stringify(entry) + '\n';
  if (logFile) fs.appendFileSync(logFile, line);
  else process.stderr.write(line);
}

function fetchStart(address) {
  const ca = process.env.TAVRIN_DEV_CA_FILE
    ? fs.readFileSync(process.env.TAVRIN_DEV_CA_FILE)
    : undefined;
  return new Promise((resolve, reject) => {
    const req = https.get(address, { ca, agent: false }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, location: res.headers.location }));
    });
    req.on('error', reject);
  });
}

// Sends raw bytes and collects the whole reply until the server closes.
function rawExchange(port, bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(bytes));
    let reply = '';
    socket.on('data', (c) => (reply += c.toString('utf8')));
    socket.on('end', () => resolve(reply));
    socket.on('error', reject);
  });
}

async function request(port, method, target, step) {
  try {
    const reply = await rawExchange(
      port,
      `${method} ${target} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`,
    );
    const status = Number(reply.split(' ')[1]);
    const body = reply.slice(reply.indexOf('\r\n\r\n') + 4);
    log({ step, status, body });
  } catch (e) {
    log({ step, error: e.code ?? String(e) });
  }
}

let start;
try {
  start = await fetchStart(url);
} catch (e) {
  log({ step: 'start', error: e.code ?? String(e) });
  process.exit(1);
}
log({ step: 'start', status: start.status, location: start.location ?? null });
if (start.status !== 302 || !start.location) process.exit(1);

const callback = new URL(start.location);
const port = Number(callback.port);
const target = callback.pathname + callback.search;
const state = callback.searchParams.get('state') ?? '';

for (const step of steps) {
  switch (step) {
    case 'follow':
    case 'replay':
      await request(port, 'GET', target, step);
      break;
    case 'favicon':
      await request(port, 'GET', '/favicon.ico', step);
      break;
    case 'post':
      await request(port, 'POST', target, step);
      break;
    case 'wrong-state': {
      const other = new URL(callback);
      other.searchParams.set(
        'state',
        state.startsWith('A') ? 'B' + state.slice(1) : 'A' + state.slice(1),
      );
      await request(port, 'GET', other.pathname + other.search, step);
      break;
    }
    case 'duplicate-state':
      await request(port, 'GET', `${target}&state=${encodeURIComponent(state)}`, step);
      break;
    case 'oversize':
      try {
        const reply = await rawExchange(port, `GET /callback?pad=${'a'.repeat(9000)}`);
        log({
          step,
          status: Number(reply.split(' ')[1]),
          body: reply.slice(reply.indexOf('\r\n\r\n') + 4),
        });
      } catch (e) {
        log({ step, error: e.code ?? String(e) });
      }
      break;
    case 'none':
      break;
    default:
      log({ step, error: 'unknown step' });
  }
}
