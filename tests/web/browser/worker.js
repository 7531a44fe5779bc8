// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The Worker's part: the page posts the compiled module and a stream; the
// worker decodes it in chunks, and reads it through a reader whose input
// comes by synchronous HTTP range requests, as a player of a long file on
// a server would.
import { MP3Decoder, openReader } from '/web/index.js';
import { compare, decodeInChunks, interleaveResults } from './checks.js';

// The bytes [offset, offset + length) of the file at `url`, by a range request.
function rangeReader(url, size) {
  const requests = [];
  return {
    requests,
    size,
    read(offset, length) {
      const request = new XMLHttpRequest();
      request.open('GET', url, false);
      request.responseType = 'arraybuffer';
      request.setRequestHeader('Range', `bytes=${offset}-${offset + length - 1}`);
      request.send();
      requests.push(request.status);
      if (request.status === 416) return new Uint8Array(0);
      if (request.status !== 206) throw new Error(`range request: HTTP ${request.status}`);
      return new Uint8Array(request.response);
    },
  };
}

onmessage = async ({ data: { module, name, url, size, bytes, expected, seed } }) => {
  try {
    const decoder = await MP3Decoder.create({ wasm: module });
    const chunked = compare(decodeInChunks(decoder, bytes, seed, 5000), expected);
    decoder.free();
    const source = rangeReader(url, size);
    const reader = await openReader(source, { wasm: module });
    const { samples, channels } = reader.info();
    const start = Math.floor(samples / 3);
    reader.seek(start);
    const tail = interleaveResults([reader.read(samples)]);
    reader.close();
    const ranged = compare(tail, expected.subarray(start * channels));
    postMessage({ name, chunked, ranged, requests: source.requests.length,
      partial: source.requests.every((status) => status === 206 || status === 416) });
  } catch (error) {
    postMessage({ name, error: String(error && error.stack || error) });
  }
};
