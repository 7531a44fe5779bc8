// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// Decoding speed of the WebAssembly module under Node, against the native
// converter on the same machine: seconds of audio decoded per second, the
// best of several runs, with the input in memory and the float output
// dropped.
//
//   node web/bench/node_speed.mjs [--runs N] [--wasm MODULE] [--native CONVERTER] FILE
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: { runs: { type: 'string', default: '5' }, wasm: { type: 'string' }, native: { type: 'string' } },
});
const file = positionals[0];
if (!file) throw new Error('usage: node_speed.mjs [--runs N] [--wasm MODULE] [--native CONVERTER] FILE');
const runs = Number(values.runs);
const web = await import(new URL('../dist/index.js', import.meta.url));
const wasm = values.wasm ? readFileSync(values.wasm) : undefined;
const module = wasm ? await WebAssembly.compile(wasm) : undefined;
const bytes = new Uint8Array(readFileSync(file));

function best(run) {
  let fastest = Infinity;
  let result;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    result = run();
    fastest = Math.min(fastest, (performance.now() - start) / 1000);
  }
  return { seconds: fastest, result };
}

async function bestAsync(run) {
  let fastest = Infinity;
  let result;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    result = await run();
    fastest = Math.min(fastest, (performance.now() - start) / 1000);
  }
  return { seconds: fastest, result };
}

const info = await web.openReader(bytes, { wasm: module });
const { samples, sampleRate } = info.info();
info.close();
const audio = samples / sampleRate;
const report = (what, seconds) => console.log(`${what}: ${seconds.toFixed(3)} s, ${(audio / seconds).toFixed(0)} s of audio per s`);

console.log(`${file}: ${audio.toFixed(2)} s of audio; vector target ${await web.vectorTarget({ wasm: module })}`);
const whole = await bestAsync(() => web.decodeFile(bytes, { wasm: module }));
report('decodeFile', whole.seconds);
const decoder = await web.MP3Decoder.create({ wasm: module });
const chunked = best(() => {
  let frames = 0;
  for (let at = 0; at < bytes.length; at += 65536) frames += decoder.decode(bytes.subarray(at, at + 65536)).samplesDecoded;
  return frames + decoder.flush().samplesDecoded;
});
decoder.free();
report('MP3Decoder, 64 KiB chunks', chunked.seconds);
if (values.native) {
  const converter = resolve(values.native);
  const native = best(() => execFileSync(converter, ['--float', '--raw', '-q', '-f', '-j', '1', '--gapless', file, '/dev/null']));
  report('native converter, one thread, to /dev/null', native.seconds);
  console.log(`wasm / native time: decodeFile ${(whole.seconds / native.seconds).toFixed(2)}, MP3Decoder ${(chunked.seconds / native.seconds).toFixed(2)}`);
}
