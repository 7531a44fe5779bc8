// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The web package in a real browser: Firefox ESR, headless, loads a test
// page from a server on 127.0.0.1 that this test runs. The page decodes the
// sample and a fixture of each layer and version in chunks of random sizes,
// in the page, in a Web Worker (reading through HTTP range requests after
// a seek) and in an AudioWorklet, and posts what it found back here.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, extname, join } from 'node:path';
import test from 'node:test';

import { DIST, FIXTURES, missingPieces, nativeFloats, ROOT, SAMPLE } from './support.mjs';

const FIREFOX = process.env.MP3_FIREFOX ?? '/usr/bin/firefox-esr';
const PAGE_DIR = join(ROOT, 'tests/web/browser');
const STREAMS = [SAMPLE, ...['layer1_44100_stereo_416.mp1', 'layer2_48000_stereo_free192_crc.mp2',
  'mpeg1_32000_mono_32.mp3', 'mpeg2_22050_stereo_64.mp3', 'mpeg2.5_11025_stereo_32.mp3', 'free_48000_stereo.mp3']
  .map((name) => join(FIXTURES, name))];
// The whole page takes a few seconds; this bounds a browser that hangs.
const PAGE_TIMEOUT_MS = 120000;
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

const missing = missingPieces() ?? (existsSync(FIREFOX) ? null : `no ${FIREFOX}: install Debian's firefox-esr`);
if (missing) console.log(`# browser tests skipped: ${missing}`);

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
    if (typeof file === 'string' && file.startsWith('[')) {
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

test('Firefox decodes in chunks in a page, a Worker and an AudioWorklet as the native converter does',
  { skip: missing ?? false, timeout: PAGE_TIMEOUT_MS + 30000 }, async () => {
    const work = mkdtempSync(join(tmpdir(), 'mp3towav-web-'));
    const byName = new Map();
    for (const path of STREAMS) {
      const expected = join(work, `${basename(path)}.f32`);
      const floats = nativeFloats(path);
      writeFileSync(expected, new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength));
      byName.set(basename(path), { path, expected });
    }
    const listing = JSON.stringify([...byName.keys()].map((name) => ({
      name, url: `/stream/${name}`, expectedUrl: `/expected/${name}` })));
    let resolveResult;
    const result = new Promise((resolve) => { resolveResult = resolve; });
    const server = await serve((path) => {
      const [, folder, name] = /^\/([^/]+)\/?(.*)$/.exec(path) ?? [];
      if (path === '/streams') return listing;
      if (folder === 'web') return join(DIST, basename(name));
      if (folder === 'stream') return byName.get(name)?.path;
      if (folder === 'expected') return byName.get(name)?.expected;
      if (folder === 'page') return join(PAGE_DIR, basename(name));
      return null;
    }, resolveResult);
    const profile = firefoxProfile();
    const url = `http://127.0.0.1:${server.address().port}/page/page.html`;
    const firefox = spawn(FIREFOX, ['--headless', '--no-remote', '--profile', profile, url],
      { stdio: 'ignore', env: { ...process.env, MOZ_HEADLESS: '1' } });
    const exited = new Promise((resolve) => firefox.on('exit', (code) => resolve(`Firefox exited (${code}) before the page posted`)));
    let timer;
    const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve('no result within the time limit'), PAGE_TIMEOUT_MS); });
    try {
      const outcome = await Promise.race([result, exited, timeout]);
      assert.equal(typeof outcome, 'object', String(outcome));
      if (process.env.WEB_DEBUG) console.log(JSON.stringify(outcome));
      assert.equal(outcome.error, undefined, outcome.error);
      assert.equal(outcome.target, 'WASM');
      assert.equal(outcome.streams.length, STREAMS.length);
      for (const { name, page, worker, worklet } of outcome.streams) {
        assert.equal(worker.error, undefined, `${name} in the worker: ${worker.error}`);
        assert.equal(worklet.error, undefined, `${name} in the worklet: ${worklet.error}`);
        for (const [where, found] of [['page', page], ['worker', worker.chunked], ['worker, by range after a seek', worker.ranged], ['worklet', worklet]]) {
          assert.ok(found.length > 0, `${name} in the ${where}: no samples`);
          assert.equal(found.length, found.expectedLength, `${name} in the ${where}: length`);
          assert.ok(found.maxDifference <= 1, `${name} in the ${where}: ${found.maxDifference} at 16-bit scale`);
          assert.equal(found.differing, 0, `${name} in the ${where}: ${found.differing} values differ bit for bit`);
        }
        assert.ok(worker.requests > 1 && worker.partial, `${name}: ${worker.requests} range requests`);
      }
    } finally {
      clearTimeout(timer);
      firefox.kill('SIGKILL');
      await exited;
      server.close();
      rmSync(profile, { recursive: true, force: true });
      rmSync(work, { recursive: true, force: true });
    }
  });
