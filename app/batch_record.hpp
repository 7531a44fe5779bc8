// The JSON objects of --report (one line per input) and of --info --json.
#pragma once

#include <map>
#include <string>

#include "app/stream_info.hpp"

enum class InputStatus { converted, skipped, failed };

// What a report line says of one input.
struct InputRecord {
    std::string input;
    std::string output;
    InputStatus status = InputStatus::failed;
    std::string reason;                  // why it failed or was skipped; empty: none
    int layer = 0;                       // of the stream's first frame; 0: no frame found, or not read
    int mpeg_version = 0;                // 1, 2 or 25
    int channels = 0;                    // of the output's PCM; 0: no output
    int sample_rate = 0;
    long long samples = 0;               // per channel, in the output
    std::map<int, long> diagnostics;     // the decoder's diagnostics by code
    std::string sha256;                  // of the output's PCM; empty: not asked for or not known
};

// {"input":...,"output":...,"status":"converted","reason":null,"layer":3,
//  "version":"MPEG-1","sampling_rate":44100,"channels":2,"samples":662400,
//  "seconds":15.02,"diagnostics":{"1":2},"sha256":"..."}; fields of the
// stream that are not known are null.
std::string input_record_json(const InputRecord& record, bool checksum);

// --info --json: the facts of the --info block as one object.
std::string stream_info_json(const std::string& name, const StreamInfo& info, bool gapless);
