// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// What the tests of the web package share: where the native converter, its
// fixtures and the conformance streams are, the converter's float output
// as the expected samples, and a seeded random number generator.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// The seeded generator and the comparison the browser's page uses too.
export { compare, random } from './browser/checks.js';

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const DIST = join(ROOT, 'web/dist');
const BUILD = process.env.MP3_NATIVE_BUILD ?? join(ROOT, 'build/release');
export const CONVERTER = join(BUILD, 'mp3towav');
export const FIXTURES = join(BUILD, 'fixtures');
export const SAMPLE = join(ROOT, 'sounds/music.mp3');
export const CONFORMANCE = process.env.MP3_CONFORMANCE_DIR ?? resolve(ROOT, '../shared/conformance');

/** Why the tests cannot run here, or null: the module and the native build they compare with. */
export function missingPieces() {
  if (!existsSync(join(DIST, 'mp3decoder.wasm'))) return `no ${DIST}/mp3decoder.wasm: run bash web/build.sh`;
  if (!existsSync(CONVERTER)) return `no native converter ${CONVERTER}: build build/release first`;
  if (!existsSync(FIXTURES)) return `no fixtures in ${FIXTURES}: build build/release with -DMP3_BUILD_TESTS=ON`;
  return null;
}

/** The sample and every fixture stream the native build made. */
export function fixtureStreams() {
  const names = readdirSync(FIXTURES).filter((name) => /\.mp[123]$/.test(name)).sort();
  return [SAMPLE, ...names.map((name) => join(FIXTURES, name))];
}

/** The conformance streams, or [] when the folder is absent. */
export function conformanceStreams() {
  if (!existsSync(CONFORMANCE)) return [];
  return readdirSync(CONFORMANCE).filter((name) => name.endsWith('.bit')).sort().map((name) => join(CONFORMANCE, name));
}

export function bytesOf(path) {
  return new Uint8Array(readFileSync(path));
}

/** The native converter's raw float samples of `path`, interleaved; an empty array for a stream without frames. */
export function nativeFloats(path, { gapless = true } = {}) {
  const args = ['--float', '--raw', '-q', '-j', '1', ...(gapless ? ['--gapless'] : []), path, '-'];
  let raw;
  try {
    raw = execFileSync(CONVERTER, args, { maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (error) {
    raw = error.stdout ?? Buffer.alloc(0);
  }
  const copy = new Uint8Array(raw);
  return new Float32Array(copy.buffer, 0, copy.length / 4);
}

/** Planar channels interleaved, for comparing with the converter's output. */
export function interleave(channelData) {
  const channels = channelData.length;
  const frames = channels ? channelData[0].length : 0;
  const out = new Float32Array(frames * channels);
  for (let c = 0; c < channels; c++) for (let i = 0; i < frames; i++) out[i * channels + c] = channelData[c][i];
  return out;
}

/** Joins decode results into planar channels. */
export function joinResults(results) {
  const channels = Math.max(0, ...results.map((r) => r.channelData.length));
  const total = results.reduce((sum, r) => sum + r.samplesDecoded, 0);
  const joined = Array.from({ length: channels }, () => new Float32Array(total));
  let at = 0;
  for (const r of results) {
    r.channelData.forEach((plane, c) => joined[c].set(plane, at));
    at += r.samplesDecoded;
  }
  return joined;
}

// The LAME tag's checksum: CRC-16 with the polynomial 0x8005, bits reversed, from 0.
function lameTagCrc(bytes) {
  let crc = 0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1;
  }
  return crc;
}

/**
 * The sample behind an Info frame with a LAME tag that declares `delay` and
 * `padding`: the stream gapless decoding trims. The Info frame has the
 * sample's header (MPEG-1 Layer III, 44.1 kHz, joint stereo, 128 kbit/s,
 * no padding: 417 bytes), all-zero side information, and the Xing fields
 * frame count, byte count, a proportional table of contents and a quality.
 */
export function taggedSample(delay, padding) {
  const audio = bytesOf(SAMPLE);
  const frameCount = 575;
  const frame = new Uint8Array(417);
  frame.set([0xff, 0xfb, 0x90, 0x44]);
  let at = 4 + 32;
  const put = (value, count) => {
    for (let i = count - 1; i >= 0; i--) frame[at++] = Math.floor(value / 2 ** (8 * i)) & 0xff;
  };
  frame.set(new TextEncoder().encode('Info'), at);
  at += 4;
  put(15, 4);
  put(frameCount, 4);
  put(frame.length + audio.length, 4);
  for (let i = 0; i < 100; i++) put(Math.floor((i * 256) / 100), 1);
  put(57, 4);
  const lameAt = at;
  frame.set(new TextEncoder().encode('LAME3.100'), lameAt);
  at = lameAt + 21;
  put(delay * 4096 + padding, 3);
  at = lameAt + 34;
  put(lameTagCrc(frame.subarray(0, at)), 2);
  const stream = new Uint8Array(frame.length + audio.length);
  stream.set(frame);
  stream.set(audio, frame.length);
  return stream;
}
