// Writes the bundled sample: 15 seconds of a small piece of music (chords,
// bass line, melody, drums) rendered at 44.1 kHz in stereo and encoded with
// shine as MPEG-1 Layer III, joint stereo, 128 kbit/s.
//
// The build compiles this tool but does not run it; the encoded file is
// committed. To regenerate it, from the repository root:
//     build/tools/make_sample sounds/music.mp3
//
// Everything is deterministic (fixed noise seed), so the file only changes
// when this program does.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/encoder_support.hpp"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int SAMPLE_RATE = 44100;
constexpr double EIGHTH_SECONDS = 60.0 / 128.0 / 2.0;   // 128 beats per minute
constexpr int BARS = 8;                                  // 8 bars of 4/4: 15 seconds
constexpr double DURATION_SECONDS = BARS * 8 * EIGHTH_SECONDS;
constexpr double PEAK_DBFS = -3.0;

struct StereoMix {
    std::vector<double> left;
    std::vector<double> right;
};

// Gains of a voice in the two channels.
struct Pan {
    double left;
    double right;
};

constexpr Pan CENTRE = {1.0, 1.0};

struct Note {
    int start_eighth;
    int length_eighths;
    int midi_note;
};

// One chord per bar: C, A minor, F, G, C, F, G, C, as MIDI notes around middle C.
constexpr int CHORDS[BARS][3] = {{60, 64, 67}, {57, 60, 64}, {57, 60, 65}, {55, 59, 62},
                                 {60, 64, 67}, {57, 60, 65}, {55, 59, 62}, {60, 64, 67}};
constexpr int BASS_ROOTS[BARS] = {36, 33, 41, 43, 36, 41, 43, 36};

constexpr Note MELODY[] = {
    {0, 2, 76},  {2, 1, 79},  {3, 1, 76},  {4, 2, 74},  {6, 2, 72},  {8, 2, 69},  {10, 1, 72}, {11, 1, 76},
    {12, 3, 81}, {16, 2, 77}, {18, 1, 76}, {19, 1, 77}, {20, 2, 81}, {22, 2, 84}, {24, 2, 83}, {26, 1, 81},
    {27, 1, 79}, {28, 4, 74}, {32, 1, 76}, {33, 1, 77}, {34, 2, 79}, {36, 2, 84}, {38, 2, 79}, {40, 2, 81},
    {42, 1, 79}, {43, 1, 77}, {44, 2, 72}, {46, 2, 77}, {48, 1, 79}, {49, 1, 81}, {50, 2, 83}, {52, 2, 86},
    {54, 2, 83}, {56, 7, 84},
};

double midi_to_hz(int midi_note) {
    return 440.0 * std::pow(2.0, (midi_note - 69) / 12.0);
}

size_t sample_index(double seconds) {
    return size_t(std::lround(seconds * SAMPLE_RATE));
}

// Sounds that ring past the end of the sample are cut off there.
void add_stereo(StereoMix& mix, size_t index, double left, double right) {
    if (index >= mix.left.size()) return;
    mix.left[index] += left;
    mix.right[index] += right;
}

void add(StereoMix& mix, size_t index, double value, Pan pan) {
    add_stereo(mix, index, value * pan.left, value * pan.right);
}

// Linear attack, then full level, then a linear release after the note ends.
double attack_release(double t, double attack, double length, double release) {
    if (t < attack) return t / attack;
    if (t < length) return 1.0;
    return std::max(0.0, 1.0 - (t - length) / release);
}

// Sustained chord tones with a sawtooth-like spectrum (harmonic h at 1/h,
// softened). The right channel is detuned by a few cents, which makes the
// channels drift in and out of phase like a chorus.
void add_pad_chord(StereoMix& mix, double start, double length, const int (&notes)[3]) {
    constexpr double RELEASE = 0.4;
    constexpr double DETUNE = 1.003;
    for (int note : notes) {
        const double hz = midi_to_hz(note);
        for (size_t i = 0, n = sample_index(length + RELEASE); i < n; ++i) {
            const double t = double(i) / SAMPLE_RATE;
            const double envelope = 0.05 * attack_release(t, 0.12, length, RELEASE);
            double left = 0.0;
            double right = 0.0;
            for (int h = 1; h <= 6; ++h) {
                const double weight = std::pow(0.7, h - 1) / h;
                left += weight * std::sin(2.0 * PI * h * hz * t);
                right += weight * std::sin(2.0 * PI * h * hz * DETUNE * t);
            }
            add_stereo(mix, sample_index(start) + i, 0.9 * envelope * left, 0.6 * envelope * right);
        }
    }
}

// Plucked bass: three harmonics under an exponential decay.
void add_bass_note(StereoMix& mix, double start, double length, int midi_note) {
    const double hz = midi_to_hz(midi_note);
    for (size_t i = 0, n = sample_index(length + 0.03); i < n; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const double envelope = 0.3 * attack_release(t, 0.005, length, 0.03) * std::exp(-t / 0.35);
        const double tone = std::sin(2.0 * PI * hz * t) + 0.5 * std::sin(4.0 * PI * hz * t) +
                            0.25 * std::sin(6.0 * PI * hz * t);
        add(mix, sample_index(start) + i, envelope * tone, CENTRE);
    }
}

// Bell-like lead: higher harmonics die away faster, a slight vibrato sets in
// after the attack. Placed to the right.
void add_melody_note(StereoMix& mix, double start, double length, int midi_note) {
    constexpr double HARMONIC_LEVELS[4] = {1.0, 0.5, 0.3, 0.15};
    const double hz = midi_to_hz(midi_note);
    double phase = 0.0;
    for (size_t i = 0, n = sample_index(length + 0.08); i < n; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const double vibrato = t > 0.15 ? 0.004 * std::sin(2.0 * PI * 5.0 * t) : 0.0;
        phase += 2.0 * PI * hz * (1.0 + vibrato) / SAMPLE_RATE;
        double tone = 0.0;
        for (int h = 1; h <= 4; ++h) tone += HARMONIC_LEVELS[h - 1] * std::exp(-t * (1.5 + 2.0 * h)) * std::sin(h * phase);
        const double envelope = 0.2 * attack_release(t, 0.01, length, 0.08);
        add(mix, sample_index(start) + i, envelope * tone, {0.55, 1.0});
    }
}

// Kick drum: a sine gliding from 110 Hz down to 45 Hz.
void add_kick(StereoMix& mix, double start) {
    double phase = 0.0;
    for (size_t i = 0, n = sample_index(0.4); i < n; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        phase += 2.0 * PI * (45.0 + 65.0 * std::exp(-t / 0.04)) / SAMPLE_RATE;
        add(mix, sample_index(start) + i, 0.5 * std::exp(-t / 0.12) * std::sin(phase), CENTRE);
    }
}

// Snare drum: a noise burst over a short 190 Hz tone.
void add_snare(StereoMix& mix, double start, uint32_t& noise_state) {
    for (size_t i = 0, n = sample_index(0.3); i < n; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const double value = 0.22 * std::exp(-t / 0.07) * white_noise(noise_state) +
                             0.18 * std::exp(-t / 0.05) * std::sin(2.0 * PI * 190.0 * t);
        add(mix, sample_index(start) + i, value, {1.0, 0.85});
    }
}

// Hi-hat or cymbal: differentiated noise (a first-order high-pass), drawn
// separately for each channel so that the two channels are uncorrelated.
void add_cymbal(StereoMix& mix, double start, double decay, double level, Pan pan, uint32_t& noise_state) {
    double previous[2] = {0.0, 0.0};
    for (size_t i = 0, n = sample_index(6.0 * decay); i < n; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const double envelope = level * std::exp(-t / decay);
        const double noise[2] = {white_noise(noise_state), white_noise(noise_state)};
        add_stereo(mix, sample_index(start) + i, envelope * pan.left * (noise[0] - previous[0]),
                   envelope * pan.right * (noise[1] - previous[1]));
        previous[0] = noise[0];
        previous[1] = noise[1];
    }
}

void add_harmony(StereoMix& mix) {
    constexpr int BASS_PATTERN[4][3] = {{0, 2, 0}, {3, 1, 12}, {4, 2, 0}, {6, 2, 7}};   // start, length, interval
    const double bar_seconds = 8 * EIGHTH_SECONDS;
    for (int bar = 0; bar < BARS - 1; ++bar) {
        add_pad_chord(mix, bar * bar_seconds, bar_seconds, CHORDS[bar]);
        for (const auto& step : BASS_PATTERN) {
            add_bass_note(mix, (bar * 8 + step[0]) * EIGHTH_SECONDS, step[1] * EIGHTH_SECONDS,
                          BASS_ROOTS[bar] + step[2]);
        }
    }
    // The closing chord and bass note die away before the end of the sample.
    const double last_bar = (BARS - 1) * bar_seconds;
    add_pad_chord(mix, last_bar, bar_seconds - 0.5, CHORDS[BARS - 1]);
    add_bass_note(mix, last_bar, 7 * EIGHTH_SECONDS, BASS_ROOTS[BARS - 1]);
}

// The lead, with a dotted-eighth echo that is louder on the left than on
// the right, where the dry voice sits.
void add_melody(StereoMix& mix) {
    StereoMix lead{std::vector<double>(mix.left.size(), 0.0), std::vector<double>(mix.right.size(), 0.0)};
    for (const Note& note : MELODY) {
        add_melody_note(lead, note.start_eighth * EIGHTH_SECONDS, note.length_eighths * EIGHTH_SECONDS, note.midi_note);
    }
    const size_t delay = sample_index(3 * EIGHTH_SECONDS);
    for (size_t i = 0; i < lead.left.size(); ++i) {
        const double echo = i >= delay ? lead.left[i - delay] + lead.right[i - delay] : 0.0;
        mix.left[i] += lead.left[i] + 0.3 * echo;
        mix.right[i] += lead.right[i] + 0.12 * echo;
    }
}

// Drums from the second bar on: kick on beats 1 and 3, snare on 2 and 4,
// hi-hats on every eighth alternating sides; the last bar only has a kick
// and a cymbal crash on its first beat.
void add_drums(StereoMix& mix) {
    uint32_t noise_state = 0x2545F491u;
    for (int bar = 1; bar < BARS - 1; ++bar) {
        for (int eighth = 0; eighth < 8; ++eighth) {
            const double t = (bar * 8 + eighth) * EIGHTH_SECONDS;
            if (eighth % 4 == 0) add_kick(mix, t);
            if (eighth % 4 == 2) add_snare(mix, t, noise_state);
            const Pan hat_pan = eighth % 2 == 0 ? Pan{0.8, 0.35} : Pan{0.35, 0.8};
            add_cymbal(mix, t, 0.025, eighth % 2 == 0 ? 0.09 : 0.06, hat_pan, noise_state);
        }
    }
    const double last_bar = (BARS - 1) * 8 * EIGHTH_SECONDS;
    add_kick(mix, last_bar);
    add_cymbal(mix, last_bar, 0.35, 0.1, CENTRE, noise_state);
}

// Scales the mix so that its highest peak sits at PEAK_DBFS and interleaves it.
std::vector<int16_t> to_pcm(const StereoMix& mix) {
    double peak = 0.0;
    for (size_t i = 0; i < mix.left.size(); ++i) peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    const double gain = peak > 0.0 ? 32767.0 * std::pow(10.0, PEAK_DBFS / 20.0) / peak : 0.0;
    std::vector<int16_t> pcm(2 * mix.left.size());
    for (size_t i = 0; i < mix.left.size(); ++i) {
        pcm[2 * i] = int16_t(std::lround(gain * mix.left[i]));
        pcm[2 * i + 1] = int16_t(std::lround(gain * mix.right[i]));
    }
    return pcm;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUTPUT.mp3\n");
        return 2;
    }
    const size_t length = sample_index(DURATION_SECONDS);
    StereoMix mix{std::vector<double>(length, 0.0), std::vector<double>(length, 0.0)};
    add_harmony(mix);
    add_melody(mix);
    add_drums(mix);

    const std::vector<unsigned char> stream = encode_layer3(to_pcm(mix), {SAMPLE_RATE, 2, 128, 1});
    if (stream.empty() || !write_file(argv[1], stream)) return 1;
    std::printf("%s: %zu bytes\n", argv[1], stream.size());
    return 0;
}
