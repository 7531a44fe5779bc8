// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The test page: decodes each stream the server lists in chunks of random
// sizes in the page, in a Web Worker (with range requests) and in an
// AudioWorklet, compares each with the native converter's float samples
// and posts the results back to the server.
import { MP3Decoder, vectorTarget } from '/web/index.js';
import { compare, decodeInChunks } from './checks.js';

async function bytesOf(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

function inWorker(worker, message) {
  return new Promise((resolve) => {
    worker.onmessage = ({ data }) => resolve(data);
    worker.postMessage(message);
  });
}

async function workletNode() {
  const context = new OfflineAudioContext(1, 128, 44100);
  await context.audioWorklet.addModule('worklet.js');
  return new AudioWorkletNode(context, 'decoding-processor');
}

function inWorklet(node, message) {
  return new Promise((resolve) => {
    node.port.onmessage = ({ data }) => resolve(data);
    node.port.postMessage(message);
  });
}

async function run() {
  const streams = await (await fetch('/streams')).json();
  const module = await WebAssembly.compileStreaming(fetch('/web/mp3decoder.wasm'));
  const worker = new Worker('worker.js', { type: 'module' });
  const worklet = await workletNode();
  const results = { target: await vectorTarget({ wasm: module }), streams: [] };
  for (const [index, { name, url, expectedUrl }] of streams.entries()) {
    const bytes = await bytesOf(url);
    const expectedBytes = await bytesOf(expectedUrl);
    const expected = new Float32Array(expectedBytes.buffer);
    const decoder = await MP3Decoder.create({ wasm: module });
    const page = compare(decodeInChunks(decoder, bytes, index + 1, 20000), expected);
    decoder.free();
    const inTheWorker = await inWorker(worker, { module, name, url, size: bytes.length, bytes, expected, seed: index + 7 });
    const fromWorklet = await inWorklet(worklet, { module, bytes, seed: index + 13 });
    const workletResult = fromWorklet.error ? { error: fromWorklet.error } : compare(fromWorklet.samples, expected);
    results.streams.push({ name, page, worker: inTheWorker, worklet: workletResult });
  }
  worker.terminate();
  return results;
}

run()
  .catch((error) => ({ error: String(error && error.stack || error) }))
  .then((results) => fetch('/result', { method: 'POST', body: JSON.stringify(results) }));
