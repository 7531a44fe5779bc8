// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The AudioWorklet's part: a processor that receives the compiled module
// and a stream through its port, decodes it in the worklet's scope (no
// fetch, no DOM) and posts the samples back.
import { MP3Decoder } from '/web/index.js';
import { decodeInChunks } from './checks.js';

class DecodingProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.port.onmessage = async ({ data: { module, bytes, seed } }) => {
      try {
        const decoder = await MP3Decoder.create({ wasm: module });
        const samples = decodeInChunks(decoder, bytes, seed, 3000);
        decoder.free();
        this.port.postMessage({ samples });
      } catch (error) {
        this.port.postMessage({ error: String(error && error.stack || error) });
      }
    };
  }

  process() {
    return true;
  }
}

registerProcessor('decoding-processor', DecodingProcessor);
