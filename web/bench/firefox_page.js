// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The Firefox benchmark's page; ?mode= chooses one measurement per browser
// process, so that each process's peak memory is that measurement's:
//   idle     nothing (the browser's own memory)
//   stream   the long stream fetched and decoded as it arrives, the samples dropped
//   browser  the long stream decoded whole by decodeAudioData (at its own rate)
//   gapless  the tagged stream's length from decodeFile and from decodeAudioData
import { decodeFile, MP3Decoder } from '/web/index.js';

const mode = new URLSearchParams(location.search).get('mode');

async function stream(url) {
  const decoder = await MP3Decoder.create();
  const start = performance.now();
  const response = await fetch(url);
  let samples = 0;
  let sampleRate = 0;
  let largestChunk = 0;
  for (const reader = response.body.getReader(); ;) {
    const { done, value } = await reader.read();
    if (done) break;
    largestChunk = Math.max(largestChunk, value.length);
    // The network's chunks can be megabytes; pieces of 64 KiB keep each
    // call's output (and so the memory) small.
    for (let at = 0; at < value.length; at += 65536) {
      const part = decoder.decode(value.subarray(at, at + 65536));
      samples += part.samplesDecoded;
      sampleRate = part.sampleRate || sampleRate;
    }
  }
  samples += decoder.flush().samplesDecoded;
  decoder.free();
  return { seconds: (performance.now() - start) / 1000, samples, sampleRate, largestChunk };
}

async function withBrowser(bytes, sampleRate) {
  const context = new OfflineAudioContext(2, 1, sampleRate);
  const start = performance.now();
  const buffer = await context.decodeAudioData(bytes.buffer.slice(0));
  return { seconds: (performance.now() - start) / 1000, samples: buffer.length, sampleRate: buffer.sampleRate };
}

async function bytesOf(url) {
  return new Uint8Array(await (await fetch(url)).arrayBuffer());
}

async function measure() {
  if (mode === 'idle') return {};
  if (mode === 'stream') return stream('/long.mp3');
  if (mode === 'browser') return withBrowser(await bytesOf('/long.mp3'), 44100);
  const tagged = await bytesOf('/tagged.mp3');
  const ours = await decodeFile(tagged);
  return { ours: ours.samplesDecoded, browser: (await withBrowser(tagged, 44100)).samples };
}

measure()
  .catch((error) => ({ error: String(error && error.stack || error) }))
  .then((result) => fetch('/result', { method: 'POST', body: JSON.stringify({ mode, ...result }) }));
