// The command line of zarnplay.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zarnplay {

struct Options {
    std::vector<std::string> files;       // "-" is standard input, at most once
    bool loop = false;
    bool sequence = false;                // one after another instead of all together
    bool quiet = false;                   // nothing but errors
    bool memory = false;                  // load through DSoundOpenMem instead of by path
    std::optional<double> seconds;        // stop (with the fade) after this long
    std::optional<int> volume;            // hundredths of a decibel, -10000..0
    std::optional<int> pan;               // -10000..10000
    std::optional<unsigned> frequency;    // 0 (the file's rate) or 100..200000
    int fade_ms = 200;                    // fade-out on Ctrl-C or at --seconds
    std::optional<std::string> output;    // a ZARNDSND_OUTPUT value
    bool help = false;
    bool version = false;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line was good
};

ParseResult ParseOptions(const std::vector<std::string>& args);

// Whether `spec` names an output of the Linux engine: pulse, pulse:SINK,
// alsa, alsa:NAME, null, wav:PATH, wav-float:PATH.
bool IsOutputSpec(const std::string& spec);

// The usage, which the decoder's note (DecoderNote) follows.
extern const char kUsage[];

}  // namespace zarnplay
