// The Layer I streams (our own encoder, tools/layer1_encoder.hpp) and the
// Layer II streams (twolame) of the test fixtures.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_output.hpp"

// Writes them into `directory` and appends their manifest lines to `written`.
bool write_layer12_fixtures(const std::string& directory, std::vector<ManifestLine>& written);

// A stream of a known loudness outside the manifest, which the fixture
// tables do not walk: a 1 kHz sine at -20 dBFS in both channels.
constexpr const char* TONE_FIXTURE = "tone_1000hz_-20dbfs.mp2";
bool write_tone_fixture(const std::string& directory);
