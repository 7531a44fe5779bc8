// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The module in headless Firefox ESR against the browser's own
// decodeAudioData: the time and peak memory of a long stream decoded as it
// arrives (bounded) and decoded whole by decodeAudioData, each in a browser
// process of its own beside one that does nothing, and the gapless length
// of a stream with a LAME tag from each.
//
//   node web/bench/firefox_bench.mjs LONG.mp3 TAGGED.mp3
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { runPage } from '../../tests/web/firefox.mjs';

const [long, tagged] = process.argv.slice(2);
if (!tagged) throw new Error('usage: firefox_bench.mjs LONG.mp3 TAGGED.mp3');
const here = fileURLToPath(new URL('.', import.meta.url));
const route = (path) => {
  if (path === '/long.mp3') return long;
  if (path === '/tagged.mp3') return tagged;
  if (path.startsWith('/web/')) return join(here, '../dist', basename(path));
  if (path.startsWith('/bench/')) return join(here, basename(path));
  return null;
};
const mib = (kib) => (kib / 1024).toFixed(0);
const results = {};
for (const mode of ['idle', 'stream', 'browser', 'gapless']) {
  const result = await runPage(route, `/bench/firefox_page.html?mode=${mode}`, 600000);
  if (typeof result !== 'object' || result.error) throw new Error(`${mode}: ${result.error ?? result}`);
  results[mode] = result;
}
const idle = results.idle.peakMemoryKiB;
for (const mode of ['stream', 'browser']) {
  const { seconds, samples, sampleRate, peakMemoryKiB } = results[mode];
  const largest = Math.max(...peakMemoryKiB);
  console.log(`${mode}: ${samples} samples at ${sampleRate} Hz in ${seconds.toFixed(2)} s, ` +
    `${(samples / sampleRate / seconds).toFixed(0)} s of audio per s; peak of the largest process ${mib(largest)} MiB ` +
    `(idle ${mib(Math.max(...idle))} MiB), of all ${peakMemoryKiB.length} processes ${mib(peakMemoryKiB.reduce((a, b) => a + b, 0))} MiB ` +
    `(idle ${mib(idle.reduce((a, b) => a + b, 0))} MiB)`);
}
console.log(`largest chunk the stream's fetch delivered: ${results.stream.largestChunk} bytes`);
console.log(`gapless length of ${basename(tagged)}: decodeFile ${results.gapless.ours}, decodeAudioData ${results.gapless.browser}`);
