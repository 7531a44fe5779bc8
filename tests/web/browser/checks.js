// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The checks the page, its Worker and its AudioWorklet share: decode a
// stream in chunks of random sizes and compare it with the native
// converter's float samples.

/** A seeded generator (xorshift32), so that a failing split can be run again. */
export function random(seed) {
  let state = seed >>> 0 || 1;
  return (limit) => {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    return state % limit;
  };
}

/** Decodes `bytes` with `decoder` in chunks of 1 to `largest` bytes and returns the interleaved samples. */
export function decodeInChunks(decoder, bytes, seed, largest) {
  const next = random(seed);
  const results = [];
  for (let at = 0; at < bytes.length;) {
    const size = 1 + next(Math.min(largest, bytes.length - at));
    results.push(decoder.decode(bytes.subarray(at, at + size)));
    at += size;
  }
  results.push(decoder.flush());
  return interleaveResults(results);
}

export function interleaveResults(results) {
  const channels = Math.max(0, ...results.map((r) => r.channelData.length));
  const total = results.reduce((sum, r) => sum + r.samplesDecoded, 0);
  const out = new Float32Array(total * channels);
  let frame = 0;
  for (const r of results) {
    for (let c = 0; c < channels; c++) {
      const plane = r.channelData[c];
      for (let i = 0; i < r.samplesDecoded; i++) out[(frame + i) * channels + c] = plane[i];
    }
    frame += r.samplesDecoded;
  }
  return out;
}

/**
 * How `actual` compares with `expected`: lengths, the values that differ bit
 * for bit (how many, the first, -1 for none), the largest difference at
 * 16-bit scale.
 */
export function compare(actual, expected) {
  const a = new Uint32Array(actual.buffer, actual.byteOffset, actual.length);
  const b = new Uint32Array(expected.buffer, expected.byteOffset, expected.length);
  let differing = 0;
  let first = -1;
  let maxDifference = 0;
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    if (a[i] !== b[i]) {
      differing++;
      if (first < 0) first = i;
      maxDifference = Math.max(maxDifference, Math.abs(actual[i] - expected[i]) * 32768);
    }
  }
  return { length: actual.length, expectedLength: expected.length, differing, first, maxDifference };
}
