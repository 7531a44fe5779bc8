// The Layer I streams (our own encoder, tools/layer1_encoder.hpp) and the
// Layer II streams (twolame) of the test fixtures.
#pragma once

#include <string>
#include <vector>

#include "tools/fixture_output.hpp"

// Writes them into `directory` and appends their manifest lines to `written`.
bool write_layer12_fixtures(const std::string& directory, std::vector<ManifestLine>& written);
