// A small Layer I encoder for test streams. It skips the analysis filter
// bank and the psychoacoustic model: its input is subband samples, slow
// sines in the coded subbands, and its bit allocation is fixed per subband.
// It writes MPEG-1 frames at 32, 44.1 and 48 kHz and MPEG-2 LSF frames at
// 16, 22.05 and 24 kHz, in every channel mode, with or without CRC words,
// padded where the bitrate needs it, or in free format.
#pragma once

#include <vector>

struct Layer1Settings {
    int sample_rate;
    int mode;               // header mode: 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_extension;     // joint stereo: subbands from 4 x (mode_extension + 1) up are shared
    int bitrate_kbps;       // one of the layer's bitrates, or any whole number of slots in free format
    int free_format;        // 1: every header carries bitrate_index 0
    int crc;                // 1: every frame carries a CRC word
    int coded_subbands;     // subbands 0..coded_subbands-1 carry samples
    int max_allocation;     // allocations cycle through 1..max_allocation (2..max_allocation+1 bits)
    int frames;
};

// Prints the reason and returns an empty stream when the settings are not
// valid or the coded samples do not fit the frames.
std::vector<unsigned char> encode_layer1(const Layer1Settings& settings);
