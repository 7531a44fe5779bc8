// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// The decoder as an ES module: the library compiled to WebAssembly
// (mp3decoder.wasm beside this file) and a thin layer that moves bytes and
// float samples between JavaScript and its memory. The same code runs in a
// page, a Web Worker, an AudioWorklet and Node 18+: it touches no DOM, and
// compiles the module asynchronously (or takes one compiled elsewhere).

const DECODE_OK = 0;
const DECODE_FAILED = -1;
const FLOAT_BYTES = 4;
// Output space of one frame of float samples (MP3_OUTPUT_SPACE_MAX).
const FRAME_SPACE = 9216;
// Input is handed to the decoder in pieces of this size, which bounds its
// queue however large the host's chunks are.
const INPUT_PIECE = 16384;
// Sample frames one reader call decodes at most.
const READ_BLOCK = 4096;
const WASI_ENOSYS = 52;
const E_MEMORY = -7;
const INFO_FIELDS = [
  'version', 'layer', 'channelMode', 'sampleRate', 'channels', 'samples', 'samplesExact', 'bitrate',
  'bitrateVaries', 'streamBytes', 'encoderDelay', 'encoderPadding', 'seekable',
];
const FLAG_FIELDS = new Set(['samplesExact', 'bitrateVaries', 'seekable']);

/** A failed call: `code` is the library's MP3_E_ code (negative), or 0 for a misuse of this wrapper. */
export class MP3DecoderError extends Error {
  constructor(message, code = 0) {
    super(message);
    this.name = 'MP3DecoderError';
    this.code = code;
  }
}

// One instance of the module, shared by every decoder and reader made from
// it: they are told apart by number in its diagnostics and input calls.
class Runtime {
  constructor() {
    this.owners = new Map();
    this.nextOwner = 1;
    this.exports = null;
  }

  imports() {
    const unsupported = () => WASI_ENOSYS;
    return {
      env: {
        read_source: (owner, offset, pointer, size) => this.owners.get(owner).readInto(offset, pointer, size),
        report_diagnostic: (owner, code, frame, byteOffset, text) => {
          const message = this.string(text).replace(/\n$/, '');
          this.owners.get(owner).diagnostics.push({ code, frame, byteOffset, message });
        },
        // Nothing to renew: the views of the memory are made at each use.
        emscripten_notify_memory_growth: () => {},
      },
      wasi_snapshot_preview1: {
        // The C library's file and console calls: a page has no files, and
        // the library writes nothing unless its host asks.
        fd_close: unsupported,
        fd_read: unsupported,
        fd_pread: unsupported,
        fd_seek: unsupported,
        fd_write: unsupported,
        proc_exit: (status) => {
          throw new MP3DecoderError(`the decoder module stopped (status ${status})`);
        },
      },
    };
  }

  start(instance) {
    this.exports = instance.exports;
    this.exports._initialize();
    return this;
  }

  // Views of the memory, made anew at each use: a growing memory detaches the old ones.
  get bytes() {
    return new Uint8Array(this.exports.memory.buffer);
  }

  floats(pointer, count) {
    return new Float32Array(this.exports.memory.buffer, pointer, count);
  }

  int(pointer) {
    return new Int32Array(this.exports.memory.buffer, pointer, 1)[0];
  }

  string(pointer) {
    const bytes = this.bytes;
    let end = pointer;
    while (bytes[end] !== 0) end++;
    // An AudioWorklet's scope has no TextDecoder; the library's texts are ASCII.
    return String.fromCharCode(...bytes.subarray(pointer, end));
  }

  allocate(size) {
    const pointer = this.exports.web_allocate(size) >>> 0;
    if (pointer === 0) throw new MP3DecoderError('out of memory', E_MEMORY);
    return pointer;
  }

  register(owner) {
    const id = this.nextOwner++;
    this.owners.set(id, owner);
    return id;
  }

  failure(code) {
    return new MP3DecoderError(this.string(this.exports.errorTextMP3(code) >>> 0), code);
  }
}

const runtimes = new Map();

async function compiledModule(wasm) {
  if (wasm instanceof WebAssembly.Module) return wasm;
  if (wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)) return WebAssembly.compile(wasm);
  // A relative URL is the page's (or the worker's) own.
  const url = wasm === undefined ? new URL('./mp3decoder.wasm', import.meta.url)
    : new URL(String(wasm), globalThis.location?.href ?? import.meta.url);
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return WebAssembly.compile(await readFile(url));
  }
  const response = await fetch(url);
  if (!response.ok) throw new MP3DecoderError(`cannot load ${url}: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

/**
 * The module's instance for `wasm` (a WebAssembly.Module, its bytes, or a
 * URL; by default mp3decoder.wasm beside this file), made once.
 */
function runtimeFor(wasm) {
  const key = wasm instanceof WebAssembly.Module || wasm === undefined ? wasm : String(wasm);
  const bytesGiven = wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm);
  if (!bytesGiven && runtimes.has(key)) return runtimes.get(key);
  const runtime = new Runtime();
  const started = compiledModule(wasm)
    .then((module) => WebAssembly.instantiate(module, runtime.imports()))
    .then((instance) => runtime.start(instance));
  if (!bytesGiven) {
    runtimes.set(key, started);
    // A module that could not be loaded is tried again at the next call.
    started.catch(() => runtimes.delete(key));
  }
  return started;
}

/** The name of the vector target the module's kernels run on (Highway's: "WASM" for SIMD128, else "EMU128"). */
export async function vectorTarget(options = {}) {
  const runtime = await runtimeFor(options.wasm);
  return runtime.string(runtime.exports.web_vector_target() >>> 0);
}

// Planar channels collected frame by frame, in arrays that grow by
// doubling (or are as long as the caller knows it needs).
class PlanarOutput {
  constructor(capacity = 4608) {
    this.capacity = Math.max(capacity, 1);
    this.planes = [];
    this.frames = 0;
    this.channels = 0;
    this.sampleRate = 0;
  }

  reserve(frames) {
    if (this.planes.length === 0) {
      for (let c = 0; c < this.channels; c++) this.planes.push(new Float32Array(Math.max(this.capacity, frames)));
    }
    if (this.frames + frames <= this.planes[0].length) return;
    const length = Math.max(2 * this.planes[0].length, this.frames + frames);
    this.planes = this.planes.map((plane) => {
      const grown = new Float32Array(length);
      grown.set(plane.subarray(0, this.frames));
      return grown;
    });
  }

  // `frames` sample frames of `channels` interleaved floats at `samples`,
  // in the output's layout: a single channel goes to both of a two-channel
  // output, two are averaged for a single-channel one.
  add(samples, frames, channels) {
    if (this.channels === 0) this.channels = channels;
    this.reserve(frames);
    const [first, second] = this.planes;
    const at = this.frames;
    if (channels === this.channels && channels === 1) {
      first.set(samples.subarray(0, frames), at);
    } else if (channels === this.channels) {
      for (let i = 0; i < frames; i++) {
        first[at + i] = samples[2 * i];
        second[at + i] = samples[2 * i + 1];
      }
    } else if (channels === 1) {
      first.set(samples.subarray(0, frames), at);
      second.set(samples.subarray(0, frames), at);
    } else {
      for (let i = 0; i < frames; i++) first[at + i] = (samples[2 * i] + samples[2 * i + 1]) * 0.5;
    }
    this.frames += frames;
  }

  result(errors) {
    const channelData = [];
    for (let c = 0; c < this.channels; c++) {
      const plane = this.planes[c];
      channelData.push(!plane ? new Float32Array(0) : plane.length === this.frames ? plane : plane.slice(0, this.frames));
    }
    return { channelData, samplesDecoded: this.frames, sampleRate: this.sampleRate, errors };
  }
}

/**
 * A decoder of one stream handed over in chunks of any size. The output of
 * any split of the stream into chunks is the output of the stream whole.
 */
export class MP3Decoder {
  /** options: {gapless = true, wasm}: gapless drops the encoder's delay and padding (an Info frame's LAME tag). */
  static async create(options = {}) {
    return new MP3Decoder(await runtimeFor(options.wasm), options.gapless !== false);
  }

  constructor(runtime, gapless) {
    this.runtime = runtime;
    this.gapless = gapless;
    this.diagnostics = [];
    this.owner = runtime.register(this);
    this.input = runtime.allocate(INPUT_PIECE);
    this.output = runtime.allocate(FRAME_SPACE);
    this.done = runtime.allocate(FLOAT_BYTES);
    this.context = 0;
    this.open();
  }

  open() {
    this.context = this.runtime.exports.web_stream_open(this.owner, this.gapless ? 1 : 0) >>> 0;
    if (this.context === 0) throw new MP3DecoderError('out of memory', E_MEMORY);
    this.channels = 0;
  }

  live() {
    if (this.context === 0) throw new MP3DecoderError('the decoder was freed');
  }

  /** Decodes the frames that `chunk` (a Uint8Array) completes. */
  decode(chunk) {
    this.live();
    if (!(chunk instanceof Uint8Array)) throw new TypeError('decode takes a Uint8Array');
    const output = this.startOutput();
    for (let at = 0; at < chunk.length; at += INPUT_PIECE) {
      const piece = chunk.subarray(at, at + INPUT_PIECE);
      this.runtime.bytes.set(piece, this.input);
      this.drain(output, this.step(this.input, piece.length));
    }
    return this.finishOutput(output);
  }

  /** Decodes what is left at the end of the stream; the decoder is then ready for a new one. */
  flush() {
    this.live();
    const output = this.startOutput();
    this.runtime.exports.finishMP3(this.context);
    this.drain(output, this.step(0, 0));
    const result = this.finishOutput(output);
    this.reset();
    return result;
  }

  /** Drops the stream decoded so far: the next chunk starts a new one. */
  reset() {
    this.live();
    this.runtime.exports.freeMP3(this.context);
    this.open();
  }

  /** Frees the decoder's memory; the decoder cannot be used afterwards. */
  free() {
    if (this.context === 0) return;
    const { exports } = this.runtime;
    exports.freeMP3(this.context);
    for (const pointer of [this.input, this.output, this.done]) exports.web_free(pointer);
    this.context = 0;
    this.runtime.owners.delete(this.owner);
  }

  step(input, size) {
    const status = this.runtime.exports.decodeMP3(this.context, input, size, this.output, FRAME_SPACE, this.done);
    if (status === DECODE_FAILED) {
      const last = this.diagnostics[this.diagnostics.length - 1];
      throw new MP3DecoderError(last ? last.message : 'the decoder refused the input');
    }
    return status;
  }

  // Takes the frame the call that queued input may have decoded, then
  // decodes without input until the decoder needs more: only a call
  // without input that needs more has done all it can.
  drain(output, status) {
    if (status === DECODE_OK) this.take(output);
    while (this.step(0, 0) === DECODE_OK) this.take(output);
  }

  take(output) {
    const bytes = this.runtime.int(this.done);
    if (bytes === 0) return;
    const format = this.runtime.exports.web_stream_format(this.context);
    const channels = format % 4;
    output.sampleRate = format >> 2;
    const frames = bytes / (FLOAT_BYTES * channels);
    if (output.channels === 0) output.channels = this.channels;
    output.add(this.runtime.floats(this.output, frames * channels), frames, channels);
    this.channels = output.channels;
  }

  startOutput() {
    this.diagnostics = [];
    return new PlanarOutput();
  }

  finishOutput(output) {
    if (output.channels === 0) output.channels = this.channels;
    if (output.sampleRate === 0) output.sampleRate = this.sampleRate || 0;
    this.sampleRate = output.sampleRate;
    return output.result(this.diagnostics);
  }
}

/**
 * A reader of a whole stream: exact length, exact seeking and reads of any
 * length. Made by openReader.
 */
export class MP3Reader {
  constructor(runtime, source, options) {
    this.runtime = runtime;
    this.diagnostics = [];
    this.failure = null;
    this.owner = runtime.register(this);
    this.data = 0;
    this.source = null;
    let size = -1;
    if (source instanceof Uint8Array) {
      size = source.length;
      this.data = runtime.allocate(Math.max(size, 1));
      runtime.bytes.set(source, this.data);
    } else if (source && typeof source.read === 'function') {
      this.source = source;
      size = Number.isFinite(source.size) ? source.size : -1;
    } else {
      runtime.owners.delete(this.owner);
      throw new TypeError('openReader takes a Uint8Array or {size, read(offset, length)}');
    }
    const error = runtime.allocate(FLOAT_BYTES);
    const { exports } = runtime;
    const channels = options.channels ?? 0;
    this.reader = exports.web_reader_open(this.owner, this.data, size, options.gapless !== false ? 1 : 0, channels,
                                          error) >>> 0;
    const code = runtime.int(error);
    exports.web_free(error);
    if (this.reader === 0) {
      this.close();
      this.rethrow();
      throw runtime.failure(code);
    }
    this.samples = runtime.allocate(READ_BLOCK * 2 * FLOAT_BYTES);
    this.description = null;
  }

  // The host's source, called from inside the module: its exceptions are
  // kept and thrown again once the module's call has returned.
  readInto(offset, pointer, size) {
    try {
      const bytes = this.source.read(offset, size);
      if (!(bytes instanceof Uint8Array) || bytes.length > size) {
        throw new TypeError('read(offset, length) must return a Uint8Array of at most length bytes');
      }
      this.runtime.bytes.set(bytes, pointer);
      return bytes.length;
    } catch (error) {
      this.failure = error;
      return -1;
    }
  }

  rethrow() {
    const failure = this.failure;
    this.failure = null;
    if (failure) throw failure;
  }

  live() {
    if (this.reader === 0) throw new MP3DecoderError('the reader was closed');
  }

  check(code) {
    this.rethrow();
    if (code < 0) throw this.runtime.failure(code);
    return code;
  }

  /** The stream's description; the first call on a seekable source walks it for the exact length. */
  info() {
    this.live();
    const fields = this.runtime.allocate(INFO_FIELDS.length * 8);
    try {
      this.check(this.runtime.exports.web_reader_info(this.reader, fields));
      const values = new Float64Array(this.runtime.exports.memory.buffer, fields, INFO_FIELDS.length);
      const info = {};
      INFO_FIELDS.forEach((name, i) => {
        info[name] = FLAG_FIELDS.has(name) ? values[i] !== 0 : values[i];
      });
      this.description = info;
      return info;
    } finally {
      this.runtime.exports.web_free(fields);
    }
  }

  /** Positions the reader at sample `sample` per channel; the next read gives exactly what a read from the start gives there. */
  seek(sample) {
    this.live();
    if (!Number.isSafeInteger(sample) || sample < 0) throw new RangeError('seek takes a sample number, 0 or more');
    this.check(this.runtime.exports.web_reader_seek(this.reader, sample));
  }

  // Samples per channel from the position to the end, as far as known.
  remaining() {
    const { samples } = this.description;
    return samples >= 0 ? Math.max(samples - this.tell(), 0) : READ_BLOCK;
  }

  /** The sample per channel the next read starts at. */
  tell() {
    this.live();
    return this.runtime.exports.web_reader_tell(this.reader);
  }

  /** Reads up to `frames` sample frames (fewer only at the end, none there). */
  read(frames) {
    this.live();
    if (!Number.isSafeInteger(frames) || frames < 0) throw new RangeError('read takes a frame count, 0 or more');
    this.diagnostics = [];
    const { channels, sampleRate } = this.description ?? this.info();
    const output = new PlanarOutput(Math.min(frames, this.remaining()));
    output.channels = channels;
    output.sampleRate = sampleRate;
    for (let left = frames; left > 0;) {
      const got = this.check(this.runtime.exports.web_reader_read(this.reader, this.samples, Math.min(left, READ_BLOCK)));
      if (got === 0) break;
      output.add(this.runtime.floats(this.samples, got * channels), got, channels);
      left -= got;
    }
    return output.result(this.diagnostics);
  }

  /** Frees the reader. */
  close() {
    const { exports } = this.runtime;
    if (this.reader !== 0) exports.web_reader_close(this.reader);
    if (this.data !== 0) exports.web_free(this.data);
    if (this.samples) exports.web_free(this.samples);
    this.reader = 0;
    this.data = 0;
    this.samples = 0;
    this.runtime.owners.delete(this.owner);
  }
}

/**
 * Opens a reader of `source`: the stream's bytes (a Uint8Array, copied), or
 * {size, read(offset, length)}, whose read returns a Uint8Array of at most
 * `length` bytes from `offset` (fewer at the end) synchronously, e.g. by an
 * HTTP range request in a Worker. options: {gapless = true, channels = 0 (the stream's), wasm}.
 */
export async function openReader(source, options = {}) {
  return new MP3Reader(await runtimeFor(options.wasm), source, options);
}

/** Decodes a whole stream at its own sampling frequency, gapless by default, into planar Float32Arrays. */
export async function decodeFile(bytes, options = {}) {
  const reader = await openReader(bytes, options);
  try {
    const { samples } = reader.info();
    const result = reader.read(samples);
    const rest = reader.read(READ_BLOCK);
    if (rest.samplesDecoded !== 0) throw new MP3DecoderError('the stream is longer than its walk counted');
    return result;
  } finally {
    reader.close();
  }
}
