// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The web package under Node against the native converter: the float
// samples of every fixture and conformance stream bit for bit, chunked
// decoding, exact seeking, the host's input and the errors.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import test from 'node:test';

import {
  bytesOf, compare, conformanceStreams, CONFORMANCE, DIST, fixtureStreams, FIXTURES, interleave,
  joinResults, missingPieces, nativeFloats, random, ROOT, SAMPLE, taggedSample,
} from './support.mjs';

const missing = missingPieces();
if (missing) console.log(`web tests skipped: ${missing}`);
const web = missing ? null : await import(join(DIST, 'index.js'));

function assertSameSamples(channelData, expected, what) {
  const { length, differing, first } = compare(interleave(channelData), expected);
  assert.equal(length, expected.length, `${what}: ${length} sample values, the native converter ${expected.length}`);
  assert.equal(differing, 0, `${what}: ${differing} sample values differ from the native converter's, the first at ${first}`);
}

async function decodeInChunks(bytes, next, options) {
  const decoder = await web.MP3Decoder.create(options);
  const results = [];
  for (let at = 0; at < bytes.length;) {
    const size = next(bytes.length - at);
    results.push(decoder.decode(bytes.subarray(at, at + size)));
    at += size;
  }
  results.push(decoder.flush());
  decoder.free();
  return results;
}

test('the module runs the vector kernels on the WASM SIMD128 target', { skip: missing ?? false }, async () => {
  assert.equal(await web.vectorTarget(), 'WASM');
});

test('decodeFile gives the native converter\'s float samples of the sample and every fixture', { skip: missing ?? false },
  async (t) => {
    const streams = fixtureStreams();
    assert.ok(streams.length > 50, `only ${streams.length} fixtures in ${FIXTURES}`);
    for (const path of streams) {
      for (const gapless of [true, false]) {
        await t.test(`${basename(path)}${gapless ? '' : ' in full'}`, async () => {
          const decoded = await web.decodeFile(bytesOf(path), { gapless });
          const expected = nativeFloats(path, { gapless });
          assert.ok(expected.length > 0);
          assertSameSamples(decoded.channelData, expected, basename(path));
          assert.equal(decoded.samplesDecoded * decoded.channelData.length, expected.length);
        });
      }
    }
  });

const conformance = conformanceStreams();
if (!missing && conformance.length === 0) console.log(`conformance streams skipped: no ${CONFORMANCE}`);
test('decodeFile and the chunked decoder give the converter\'s samples of every conformance stream',
  { skip: missing ?? (conformance.length === 0 ? `no conformance streams in ${CONFORMANCE}` : false) }, async (t) => {
    const next = random(34);
    for (const path of conformance) {
      await t.test(basename(path), async () => {
        const bytes = bytesOf(path);
        const expected = nativeFloats(path, { gapless: false });
        let decoded;
        try {
          decoded = (await web.decodeFile(bytes, { gapless: false })).channelData;
        } catch (error) {
          // A stream without a frame: the converter writes nothing either.
          assert.equal(error.code, -5, String(error));
          decoded = [];
        }
        assertSameSamples(decoded, expected, basename(path));
        const chunked = joinResults(await decodeInChunks(bytes, (left) => 1 + next(Math.min(left, 3000)),
          { gapless: false }));
        assertSameSamples(chunked, expected, `${basename(path)} in chunks`);
      });
    }
  });

test('the output of random splits into chunks is the output of the whole stream', { skip: missing ?? false },
  async (t) => {
    const layers = ['layer1_44100_joint8_384.mp1', 'layer2_48000_stereo_free192_crc.mp2', 'free_48000_stereo.mp3',
      'mpeg2.5_8000_mono_8.mp3'];
    const cases = [SAMPLE, ...layers.map((name) => join(FIXTURES, name))];
    const splits = [
      ['single bytes, then large pieces', (seed) => { let n = 0; return (left) => (n++ < 5000 ? 1 : Math.min(left, 65536 + seed)); }],
      ['pieces of 1 to 8 bytes', (seed) => { const next = random(seed); return (left) => 1 + next(Math.min(left, 8)); }],
      ['pieces of 1 to 4000 bytes', (seed) => { const next = random(seed); return (left) => 1 + next(Math.min(left, 4000)); }],
      ['one piece', () => (left) => left],
    ];
    for (const path of cases) {
      const bytes = bytesOf(path);
      const expected = nativeFloats(path);
      for (const [name, split] of splits) {
        for (const seed of [1, 2]) {
          await t.test(`${basename(path)}, ${name}, seed ${seed}`, async () => {
            const results = await decodeInChunks(bytes, split(seed));
            assertSameSamples(joinResults(results), expected, `${basename(path)} ${name}`);
            const rates = new Set(results.filter((r) => r.samplesDecoded > 0).map((r) => r.sampleRate));
            assert.equal(rates.size, 1);
          });
        }
      }
    }
  });

test('a LAME tag\'s delay and padding are trimmed by default, whole, in chunks and after seeks', { skip: missing ?? false },
  async () => {
    const work = mkdtempSync(join(tmpdir(), 'mp3towav-web-'));
    try {
      const path = join(work, 'tagged.mp3');
      const bytes = taggedSample(576, 1000);
      writeFileSync(path, bytes);
      const gapless = nativeFloats(path);
      const full = nativeFloats(path, { gapless: false });
      assert.equal(gapless.length, 2 * (575 * 1152 - 576 - 1000));
      assert.equal(full.length, 2 * 576 * 1152);
      const decoded = await web.decodeFile(bytes);
      assertSameSamples(decoded.channelData, gapless, 'gapless decodeFile');
      assertSameSamples((await web.decodeFile(bytes, { gapless: false })).channelData, full, 'decodeFile in full');
      const next = random(11);
      const chunks = await decodeInChunks(bytes, (left) => 1 + next(Math.min(left, 700)));
      assertSameSamples(joinResults(chunks), gapless, 'gapless in chunks');
      const inFull = await decodeInChunks(bytes, (left) => 1 + next(Math.min(left, 700)), { gapless: false });
      assertSameSamples(joinResults(inFull), full, 'in full, in chunks');
      const reader = await web.openReader(bytes);
      assert.equal(reader.info().encoderDelay, 576);
      assert.equal(reader.info().encoderPadding, 1000);
      for (const position of [0, 1, 1151, 300000, 575 * 1152 - 576 - 1000 - 5]) {
        reader.seek(position);
        const got = reader.read(2000);
        assertSameSamples(got.channelData, interleave(slice(decoded.channelData, position, 2000)), `seek to ${position}`);
      }
      reader.close();
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });

test('the streaming output keeps its first frame\'s channel count when a stream changes it', { skip: missing ?? false },
  async (t) => {
    const stereo = bytesOf(join(FIXTURES, 'mpeg1_44100_stereo_128.mp3'));
    const mono = bytesOf(join(FIXTURES, 'mpeg1_44100_mono_128.mp3'));
    const joined = (first, second) => {
      const bytes = new Uint8Array(first.length + second.length);
      bytes.set(first);
      bytes.set(second, first.length);
      return bytes;
    };
    const work = mkdtempSync(join(tmpdir(), 'mp3towav-web-'));
    try {
      const stereoFirst = join(work, 'stereo_then_mono.mp3');
      writeFileSync(stereoFirst, joined(stereo, mono));
      const cases = [
        // The converter outputs the most channels any frame has: one channel goes to both.
        ['stereo, then mono', joined(stereo, mono), 2, nativeFloats(stereoFirst)],
        // The reader's single-channel output averages two channels, as the stream decoder must.
        ['mono, then stereo', joined(mono, stereo), 1,
          interleave((await web.decodeFile(joined(mono, stereo), { channels: 1 })).channelData)],
      ];
      for (const [name, bytes, channels, expected] of cases) {
        await t.test(name, async () => {
          const next = random(5);
          const results = await decodeInChunks(bytes, (left) => 1 + next(Math.min(left, 2000)));
          const output = joinResults(results);
          assert.equal(output.length, channels);
          assertSameSamples(output, expected, name);
        });
      }
    } finally {
      rmSync(work, { recursive: true, force: true });
    }
  });

test('flush ends a stream and reset drops one: the next stream decodes as on its own', { skip: missing ?? false },
  async () => {
    const first = bytesOf(join(FIXTURES, 'mpeg1_44100_stereo_128.mp3'));
    const second = bytesOf(join(FIXTURES, 'mpeg2_22050_mono_32.mp3'));
    const expected = nativeFloats(join(FIXTURES, 'mpeg2_22050_mono_32.mp3'));
    const decoder = await web.MP3Decoder.create();
    decoder.decode(first);
    decoder.flush();
    const afterFlush = joinResults([decoder.decode(second), decoder.flush()]);
    assertSameSamples(afterFlush, expected, 'after flush');
    decoder.decode(first.subarray(0, 5000));
    decoder.reset();
    const afterReset = [decoder.decode(second), decoder.flush()];
    assertSameSamples(joinResults(afterReset), expected, 'after reset');
    assert.equal(afterReset[1].sampleRate, 22050);
    decoder.free();
    assert.throws(() => decoder.decode(second), web.MP3DecoderError);
  });

// The reader's whole output, for slicing.
async function wholeStream(path) {
  return (await web.decodeFile(bytesOf(path))).channelData;
}

function slice(channelData, start, frames) {
  return channelData.map((plane) => plane.subarray(start, start + frames));
}

test('seeks are exact, forward and back, from memory and through the host\'s reads', { skip: missing ?? false },
  async (t) => {
    for (const name of [null, 'layer2_44100_stereo_256_crc.mp2', 'mpeg2_24000_stereo_160.mp3']) {
      const path = name ? join(FIXTURES, name) : SAMPLE;
      const bytes = bytesOf(path);
      const whole = await wholeStream(path);
      const length = whole[0].length;
      const reads = [];
      const sources = {
        memory: bytes,
        callbacks: {
          size: bytes.length,
          read(offset, size) {
            reads.push([offset, size]);
            return bytes.subarray(offset, offset + size);
          },
        },
      };
      for (const [kind, source] of Object.entries(sources)) {
        await t.test(`${basename(path)} from ${kind}`, async () => {
          const reader = await web.openReader(source);
          const info = reader.info();
          assert.equal(info.samples, length);
          assert.ok(info.samplesExact && info.seekable);
          const next = random(7);
          const positions = [length - 1, 0, 1151, 1152, 1153, ...Array.from({ length: 12 }, () => next(length))];
          for (const position of positions) {
            reader.seek(position);
            assert.equal(reader.tell(), position);
            const frames = 1 + next(5000);
            const got = reader.read(frames);
            const want = slice(whole, position, frames);
            assert.equal(got.samplesDecoded, want[0].length, `at ${position}`);
            assertSameSamples(got.channelData, interleave(want), `${frames} frames from ${position}`);
          }
          reader.seek(length + 10);
          assert.equal(reader.read(100).samplesDecoded, 0);
          reader.close();
        });
      }
      assert.ok(reads.length > 0);
      for (const [offset, size] of reads) assert.ok(offset >= 0 && offset <= bytes.length && size > 0, `${offset} ${size}`);
    }
  });

test('a source of unknown size is walked for its length and read to the end', { skip: missing ?? false }, async () => {
  const bytes = bytesOf(SAMPLE);
  const reader = await web.openReader({ read: (offset, size) => bytes.subarray(offset, offset + size) });
  const expected = nativeFloats(SAMPLE);
  const info = reader.info();
  assert.equal(info.samples * info.channels, expected.length);
  assert.ok(info.samplesExact);
  const parts = [];
  for (let part; (part = reader.read(3000)).samplesDecoded > 0;) parts.push(part);
  assertSameSamples(joinResults(parts), expected, 'read to the end');
  reader.close();
});

test('errors: refused input, the host\'s failures, damaged streams', { skip: missing ?? false }, async (t) => {
  const bytes = bytesOf(SAMPLE);
  await t.test('an input without MPEG audio', async () => {
    await assert.rejects(web.openReader(new Uint8Array(5000).fill(0x41)), (e) => e instanceof web.MP3DecoderError
      && e.code === -5 && /MPEG/.test(e.message));
    await assert.rejects(web.decodeFile(new Uint8Array(0)), (e) => e.code === -5);
  });
  await t.test('arguments of the wrong kind', async () => {
    const decoder = await web.MP3Decoder.create();
    assert.throws(() => decoder.decode([1, 2, 3]), TypeError);
    decoder.free();
    decoder.free();
    await assert.rejects(web.openReader('song.mp3'), TypeError);
    const reader = await web.openReader(bytes);
    assert.throws(() => reader.seek(-1), RangeError);
    assert.throws(() => reader.read(1.5), RangeError);
    reader.close();
    assert.throws(() => reader.read(10), web.MP3DecoderError);
  });
  await t.test('a host read that throws, or returns more than asked', async () => {
    // The network goes down once the reader is open (its opening reads the
    // stream's first frame and its tags).
    const failing = new Error('network down');
    let down = false;
    const reader = await web.openReader({
      size: bytes.length,
      read(offset, size) {
        if (down) throw failing;
        return bytes.subarray(offset, offset + size);
      },
    });
    down = true;
    assert.throws(() => { reader.info(); reader.read(1 << 20); }, (e) => e === failing);
    reader.close();
    await assert.rejects(web.openReader({ size: 100, read: (offset, size) => new Uint8Array(size + 1) }), TypeError);
  });
  await t.test('a stream with damaged frames reports them and decodes the rest', async () => {
    const damaged = bytes.slice();
    damaged.fill(0xff, 100000, 100900);
    const decoder = await web.MP3Decoder.create();
    const results = [decoder.decode(damaged), decoder.flush()];
    const errors = results.flatMap((r) => r.errors);
    assert.ok(errors.length > 0);
    for (const e of errors) {
      assert.ok(e.code > 0 && e.frame > 0 && e.byteOffset >= 0 && e.message.length > 0, JSON.stringify(e));
      assert.ok(!e.message.endsWith('\n'));
    }
    assert.ok(errors.some((e) => e.byteOffset >= 99000 && e.byteOffset <= 101000), JSON.stringify(errors));
    const total = results.reduce((sum, r) => sum + r.samplesDecoded, 0);
    assert.ok(Math.abs(total - nativeFloats(SAMPLE).length / 2) <= 1152 * 2, `${total} samples`);
    decoder.free();
  });
  await t.test('damaged and hostile inputs are decoded as far as they go, without a trap', async () => {
    const next = random(99);
    const noise = Uint8Array.from({ length: 200000 }, () => next(256));
    const flipped = bytes.slice();
    for (let i = 0; i < 2000; i++) flipped[next(flipped.length)] ^= 1 << next(8);
    const syncs = new Uint8Array(100000);
    for (let i = 0; i < syncs.length; i += 4) syncs.set([0xff, 0xfb, next(256), next(256)], i);
    const inputs = [['noise', noise], ['flipped bits', flipped], ['headers only', syncs],
      ['cut in a frame', bytes.subarray(0, 100001)], ['the end alone', bytes.subarray(bytes.length - 1000)]];
    for (const [name, input] of inputs) {
      const streamed = joinResults(await decodeInChunks(input, (left) => 1 + next(Math.min(left, 5000)),
        { gapless: false }));
      let whole;
      try {
        // In the streaming output's layout, which the reader converts to as it does.
        whole = await web.decodeFile(input, { gapless: false, channels: streamed.length || 0 });
      } catch (error) {
        assert.equal(error.code, -5, `${name}: ${error}`);
        assert.equal(streamed.length, 0, `${name}: the stream decoder found frames the reader did not`);
        continue;
      }
      assertSameSamples(streamed, interleave(whole.channelData), `${name}, in chunks against whole`);
      assert.ok(whole.channelData.every((plane) => plane.every(Number.isFinite)), `${name}: samples not finite`);
      const reader = await web.openReader(input, { gapless: false, channels: streamed.length });
      const middle = Math.floor(reader.info().samples / 2);
      reader.seek(middle);
      const tail = reader.read(10000);
      assertSameSamples(tail.channelData, interleave(slice(whole.channelData, middle, 10000)), `${name}, after a seek`);
      reader.close();
    }
  });
  await t.test('input after the stream\'s end is a new stream', async () => {
    const decoder = await web.MP3Decoder.create();
    const once = joinResults([decoder.decode(bytes), decoder.flush()]);
    const twice = joinResults([decoder.decode(bytes), decoder.flush()]);
    assertSameSamples(twice, interleave(once), 'the second stream');
    decoder.free();
  });
});

const tsc = join(ROOT, 'web/node_modules/.bin/tsc');
test('the TypeScript declarations describe the module as a host uses it',
  { skip: missing ?? (existsSync(tsc) ? false : 'no TypeScript compiler: run npm ci in web/') }, () => {
    execFileSync(tsc, ['--noEmit', '-p', join(ROOT, 'tests/web/tsconfig.json')], { stdio: 'pipe' });
  });

test('the package as npm packs it imports by its name and decodes', { skip: missing ?? false }, () => {
  const work = mkdtempSync(join(tmpdir(), 'mp3towav-web-'));
  try {
    const packed = execFileSync('npm', ['pack', '--silent', '--pack-destination', work], { cwd: join(ROOT, 'web') })
      .toString().trim().split('\n').pop();
    const installed = join(work, 'node_modules/mp3towav-decoder');
    mkdirSync(installed, { recursive: true });
    execFileSync('tar', ['-xzf', join(work, packed), '-C', installed, '--strip-components=1']);
    const host = join(work, 'host.mjs');
    writeFileSync(host, `import { readFileSync } from 'node:fs';
import { decodeFile } from 'mp3towav-decoder';
const { samplesDecoded, sampleRate, channelData } = await decodeFile(new Uint8Array(readFileSync(${JSON.stringify(SAMPLE)})));
console.log(samplesDecoded, sampleRate, channelData.length);
`);
    const expected = nativeFloats(SAMPLE);
    assert.equal(execFileSync(process.execPath, [host], { cwd: work }).toString().trim(),
      `${expected.length / 2} 44100 2`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
