// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// Types of the ES module index.js: the MPEG audio decoder (Layers I, II and
// III) compiled to WebAssembly.

/** The compiled module to use: a WebAssembly.Module (e.g. posted to an AudioWorklet), its bytes, or its URL. */
export type WasmSource = WebAssembly.Module | ArrayBuffer | ArrayBufferView | URL | string;

/** A problem of a damaged stream, reported as decoding carries on (the library's MP3_DIAG_ codes). */
export interface DecodeError {
  code: number;
  /** 1-based number of the frame concerned. */
  frame: number;
  /** Where in the stream, in bytes from its start. */
  byteOffset: number;
  message: string;
}

/** Decoded samples, one Float32Array per channel (full scale 1.0, not clipped). */
export interface DecodedAudio {
  channelData: Float32Array[];
  /** Samples per channel. */
  samplesDecoded: number;
  /** Hz; 0 before the first frame. */
  sampleRate: number;
  errors: DecodeError[];
}

export interface DecoderOptions {
  /** true (the default): the encoder's delay and padding, and the Info frame, are left out. */
  gapless?: boolean;
  wasm?: WasmSource;
}

export interface ReaderOptions extends DecoderOptions {
  /** 0 (the default): the stream's channels; 1 or 2: that many. */
  channels?: 0 | 1 | 2;
}

/** A source read on demand, synchronously: `read` returns at most `length` bytes from `offset`, fewer at the end. */
export interface RandomAccessSource {
  /** The stream's size in bytes, when known. */
  size?: number;
  read(offset: number, length: number): Uint8Array;
}

export interface StreamInfo {
  /** 1, 2 or 25 (MPEG-2.5). */
  version: number;
  layer: 1 | 2 | 3;
  /** 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel. */
  channelMode: number;
  sampleRate: number;
  channels: number;
  /** Samples per channel from the start to the end; -1 when unknown. */
  samples: number;
  /** true: counted from the frame headers; false: an estimate. */
  samplesExact: boolean;
  /** kbit/s: the first frame's, or the average. */
  bitrate: number;
  bitrateVaries: boolean;
  /** -1 when unknown. */
  streamBytes: number;
  encoderDelay: number;
  encoderPadding: number;
  seekable: boolean;
}

/** A failed call: `code` is the library's MP3_E_ code (negative), or 0 for a misuse of the wrapper. */
export class MP3DecoderError extends Error {
  code: number;
}

/** A decoder of a stream handed over in chunks of any size; any split gives the output of the whole. */
export class MP3Decoder {
  private constructor();
  static create(options?: DecoderOptions): Promise<MP3Decoder>;
  /** Decodes the frames `chunk` completes. */
  decode(chunk: Uint8Array): DecodedAudio;
  /** Decodes what is left at the end of the stream; the decoder is then ready for a new one. */
  flush(): DecodedAudio;
  /** Drops the stream so far: the next chunk starts a new one. */
  reset(): void;
  /** Frees the decoder's memory; it cannot be used afterwards. */
  free(): void;
}

/** A reader of a whole stream, made by openReader. */
export class MP3Reader {
  private constructor();
  /** The stream's description; the first call on a seekable source walks it for the exact length. */
  info(): StreamInfo;
  /** Positions the reader at `sample` per channel, exactly. */
  seek(sample: number): void;
  /** The sample per channel the next read starts at. */
  tell(): number;
  /** Up to `frames` samples per channel; fewer only at the end, none there. */
  read(frames: number): DecodedAudio;
  close(): void;
}

export function openReader(source: Uint8Array | RandomAccessSource, options?: ReaderOptions): Promise<MP3Reader>;

/** A whole stream at its own sampling frequency, gapless unless options.gapless is false. */
export function decodeFile(bytes: Uint8Array, options?: ReaderOptions): Promise<DecodedAudio>;

/** The vector target of the module's kernels: "WASM" (SIMD128) or "EMU128" (portable). */
export function vectorTarget(options?: { wasm?: WasmSource }): Promise<string>;
