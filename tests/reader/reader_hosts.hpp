// Test helper: the hosts of a reader (a file, a buffer in memory, callbacks
// with and without a seek callback), the streams the reader is tested on,
// and what it is compared with: the converter's raw output, brought into
// another channel count by the layout rule where the options force one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decoder/mp3decoder.h"
#include "tests/app/converter_run.hpp"

enum class Host { file, memory, callbacks, callbacks_read_once };

const Host EVERY_HOST[] = {Host::file, Host::memory, Host::callbacks, Host::callbacks_read_once};
const Host SEEKING_HOSTS[] = {Host::file, Host::memory, Host::callbacks};

const char* host_name(Host host);
bool host_seeks(Host host);

// The input behind the callbacks: the bytes, read from `position`.
struct CallbackInput {
    const Bytes* bytes = nullptr;
    long long position = 0;
    long long bytes_read = 0;     // every byte handed to the reader, counted again when read again
    long long fail_from = -1;     // a read at or beyond this offset fails; -1: none
    bool seek_fails = false;
    long long overlong_by = 0;    // a read claims this many bytes more than it was asked for; 0: none
};

long long read_input(void* user, void* buffer, long long size);
int seek_input(void* user, long long offset);

// A reader opened as a host opens it, closed when it goes.
struct HostedReader {
    MP3Reader* reader = nullptr;
    int opened = 0;               // the open call's result
    CallbackInput input;
    Bytes stream;                 // the buffer that memory and the callbacks read
    HostedReader() = default;
    HostedReader(const HostedReader&) = delete;
    HostedReader& operator=(const HostedReader&) = delete;
    ~HostedReader() { closeMP3(reader); }
};

// Opens `stream` as `host` does: the file host from `file`, which holds the
// stream already; `options` null gives the defaults.
std::unique_ptr<HostedReader> open_hosted(Host host, const Bytes& stream, const fs::path& file,
                                          const MP3ReaderOptions* options);

// Bytes of a sample frame of the reader's output.
long long frame_bytes_of(MP3Reader* reader, int sample_format);

// readMP3 until it returns 0, in pieces of varying size; a failure fails the test.
Bytes read_to_end(MP3Reader* reader, long long frame_bytes);

// A stream the reader is tested on.
struct ReaderStream {
    std::string name;
    Bytes bytes;
};

void PrintTo(const ReaderStream& stream, std::ostream* os);
std::string reader_stream_name(const ::testing::TestParamInfo<ReaderStream>& info);

// Every fixture, the bundled sample, the tagged gapless stream, joins that
// change the channel count or the sampling frequency, and every conformance
// stream that holds a frame.
std::vector<ReaderStream> reader_streams();

// `stream` behind ID3v2 tags of the body sizes given.
Bytes behind_id3v2_tags(const Bytes& stream, const std::vector<size_t>& body_bytes);

// Fixtures one behind the other, every frame of each.
Bytes joined_fixtures(const std::vector<std::string>& files);

// The push interface's view: the channels of the first decoded frame, and
// the most any frame has (the walk's).
int first_frame_channels(const Bytes& stream);
int most_channels(const Bytes& stream);

// What the converter writes with --raw for the file `input` in `dir`
// (standard input when `from_stdin`); it must succeed.
struct ConverterChoice {
    int sample_format = MP3_SAMPLES_S16;
    bool gapless = false;
    bool from_stdin = false;
    int dither = MP3_DITHER_OFF;
    bool ignore_crc = false;
};
Bytes converter_raw(const fs::path& dir, const std::string& input, const ConverterChoice& choice);

// PCM of `from` channels brought to `to` as the layout rule does: one
// channel into both, two averaged (integers rounded down).
Bytes to_channels(const Bytes& pcm, int from, int to, int sample_format);

// Channel `channel` (0 or 1) of two-channel PCM of `width` bytes a sample.
Bytes channel_of_two(const Bytes& pcm, int channel, int width);

// layer1_22050_stereo_224.mp1 made louder: every scale factor index lowered
// by `steps` (each 2 dB), so that its peaks pass full scale by far.
Bytes louder_layer1_fixture(int steps);
