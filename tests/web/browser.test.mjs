// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The web package in a real browser: Firefox ESR, headless, loads a test
// page from a server on 127.0.0.1 that this test runs. The page decodes the
// sample and a fixture of each layer and version in chunks of random sizes,
// in the page, in a Web Worker (reading through HTTP range requests after
// a seek) and in an AudioWorklet, and posts what it found back here.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import test from 'node:test';

import { FIREFOX, runPage } from './firefox.mjs';
import { DIST, FIXTURES, missingPieces, nativeFloats, ROOT, SAMPLE } from './support.mjs';

const PAGE_DIR = join(ROOT, 'tests/web/browser');
const STREAMS = [SAMPLE, ...['layer1_44100_stereo_416.mp1', 'layer2_48000_stereo_free192_crc.mp2',
  'mpeg1_32000_mono_32.mp3', 'mpeg2_22050_stereo_64.mp3', 'mpeg2.5_11025_stereo_32.mp3', 'free_48000_stereo.mp3']
  .map((name) => join(FIXTURES, name))];
// The whole page takes a few seconds; this bounds a browser that hangs.
const PAGE_TIMEOUT_MS = 120000;
const missing = missingPieces() ?? (existsSync(FIREFOX) ? null : `no ${FIREFOX}: install Debian's firefox-esr`);
if (missing) console.log(`browser tests skipped: ${missing}`);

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
    const route = (path) => {
      const [, folder, name] = /^\/([^/]+)\/?(.*)$/.exec(path) ?? [];
      if (path === '/streams') return listing;
      if (folder === 'web') return join(DIST, basename(name));
      if (folder === 'stream') return byName.get(name)?.path;
      if (folder === 'expected') return byName.get(name)?.expected;
      if (folder === 'page') return join(PAGE_DIR, basename(name));
      return null;
    };
    try {
      const outcome = await runPage(route, '/page/page.html', PAGE_TIMEOUT_MS);
      assert.equal(typeof outcome, 'object', String(outcome));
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
      rmSync(work, { recursive: true, force: true });
    }
  });
