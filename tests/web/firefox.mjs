// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// Runs a page in headless Firefox ESR: a server on 127.0.0.1 serves the
// files a router names (with HTTP range requests), Firefox loads the page
// in a fresh profile, and the page posts its result to /result. The
// browser test and the Firefox benchmark share it.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';

export const FIREFOX = process.env.MP3_FIREFOX ?? '/usr/bin/firefox-esr';
const TYPES = { '.js': 'text/javascript', '.html': 'text/html', '.wasm': 'application/wasm' };
// A quiet profile: no first-run pages, updates, telemetry or other connections.
const PREFERENCES = {
  'app.update.enabled': false,
  'app.normandy.enabled': false,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.aboutwelcome.enabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'extensions.update.enabled': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'media.autoplay.default': 0,
};

function serve(files, onResult) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    if (request.method === 'POST' && path === '/result') {
      const parts = [];
      request.on('data', (part) => parts.push(part));
      request.on('end', () => {
        response.end();
        onResult(JSON.parse(Buffer.concat(parts).toString()));
      });
      return;
    }
    const file = files(path);
    if (typeof file === 'string' && /^[[{]/.test(file)) {
      response.writeHead(200, { 'content-type': 'application/json' }).end(file);
      return;
    }
    if (!file || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const bytes = readFileSync(file);
    const headers = { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'accept-ranges': 'bytes' };
    const range = /^bytes=(\d+)-(\d+)$/.exec(request.headers.range ?? '');
    if (!range) {
      response.writeHead(200, headers).end(bytes);
      return;
    }
    const start = Number(range[1]);
    const end = Math.min(Number(range[2]), bytes.length - 1);
    if (start >= bytes.length) {
      response.writeHead(416, { 'content-range': `bytes */${bytes.length}` }).end();
      return;
    }
    response.writeHead(206, { ...headers, 'content-range': `bytes ${start}-${end}/${bytes.length}` })
      .end(bytes.subarray(start, end + 1));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function firefoxProfile() {
  const profile = mkdtempSync(join(tmpdir(), 'mp3towav-firefox-'));
  const lines = Object.entries(PREFERENCES).map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});`);
  writeFileSync(join(profile, 'user.js'), `${lines.join('\n')}\n`);
  return profile;
}


// Firefox's processes: the one started and those it started, at any depth.
function processTree(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // The process ended while the list was read.
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, parent] of parents) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

// The peak resident memory of each of Firefox's processes, in KiB (VmHWM).
function peakMemory(root) {
  return processTree(root).map((pid) => {
    try {
      return Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
    } catch {
      return 0;
    }
  });
}

/**
 * Loads `page` (a path on the server) in Firefox and returns what it posts
 * to /result, with the peak memory of Firefox's processes at that moment;
 * `route(path)` names the file to serve for a path, or JSON text ('[' or
 * '{' first) to send as it is. A string instead of a result tells why none came.
 */
export async function runPage(route, page, timeoutMs) {
  let resolveResult;
  const result = new Promise((resolve) => { resolveResult = resolve; });
  const server = await serve(route, resolveResult);
  const profile = firefoxProfile();
  const url = `http://127.0.0.1:${server.address().port}${page}`;
  const firefox = spawn(FIREFOX, ['--headless', '--no-remote', '--profile', profile, url],
    { stdio: 'ignore', env: { ...process.env, MOZ_HEADLESS: '1' } });
  const exited = new Promise((resolve) => firefox.on('exit', (code) => resolve(`Firefox exited (${code}) before the page posted`)));
  let timer;
  const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve('no result within the time limit'), timeoutMs); });
  try {
    const outcome = await Promise.race([result, exited, timeout]);
    if (typeof outcome === 'object') outcome.peakMemoryKiB = peakMemory(firefox.pid);
    return outcome;
  } finally {
    clearTimeout(timer);
    firefox.kill('SIGKILL');
    await exited;
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
