// SPDX-License-Identifier: MIT
// Copyright (c) 2027 the mp3towav authors
//
// Uses of the package as a host writes them, compiled by tsc against the
// declarations (never run): a call the declarations do not allow, or a
// result of another type, fails the compilation.
import { decodeFile, MP3Decoder, MP3DecoderError, openReader, vectorTarget } from '../../web/dist/index.js';
import type { DecodedAudio, StreamInfo } from '../../web/dist/index.js';

export async function uses(bytes: Uint8Array, module: WebAssembly.Module): Promise<number> {
  const decoder = await MP3Decoder.create({ gapless: false, wasm: module });
  const part: DecodedAudio = decoder.decode(bytes.subarray(0, 100));
  const end = decoder.flush();
  decoder.reset();
  decoder.free();
  const left: Float32Array = part.channelData[0];
  const rate: number = end.sampleRate + part.errors.length + part.errors[0].byteOffset;

  const whole = await decodeFile(bytes, { channels: 2 });
  const reader = await openReader({ size: bytes.length, read: (offset, length) => bytes.subarray(offset, offset + length) });
  const info: StreamInfo = reader.info();
  const exact: boolean = info.samplesExact && info.seekable;
  reader.seek(info.samples - 1);
  const last = reader.read(4096);
  reader.close();
  const target: string = await vectorTarget();
  try {
    await openReader(bytes);
  } catch (error) {
    if (error instanceof MP3DecoderError) return error.code;
  }
  return left.length + rate + whole.samplesDecoded + last.samplesDecoded + Number(exact) + target.length + reader.tell();
}
