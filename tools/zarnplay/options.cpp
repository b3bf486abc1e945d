#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zarnplay {

const char kUsage[] =
    "usage: zarnplay [options] FILE...\n"
    "Plays sound files together through zarndsnd and exits when the last one ends.\n"
    "FILE - reads one file from standard input (a streamed WAVE too).\n"
    "\n"
    "  -l, --loop          repeat every sound until Ctrl-C (or --seconds)\n"
    "      --sequence      play the files one after another, without a gap\n"
    "      --seconds N     stop after N seconds, fading out over --fade\n"
    "  -v, --volume V      volume, -10000 (silence) to 0 (full), in hundredths of dB\n"
    "      --pan P         pan, -10000 (left) to 10000 (right)\n"
    "      --frequency HZ  playback rate, 100 to 200000 Hz, or 0 for the file's own\n"
    "      --fade MS       fade-out at Ctrl-C or --seconds, 0 to 65535 ms (200)\n"
    "      --memory        load each file into memory and open it from there\n"
    "  -o, --output OUT    Linux: pulse, pulse:SINK, alsa, alsa:NAME, null, wav:PATH\n"
    "                      or wav-float:PATH (sets ZARNDSND_OUTPUT); the default is\n"
    "                      pulse where a sound server answers, else alsa, else null\n"
    "  -q, --quiet         print nothing but errors\n"
    "  -h, --help          show the usage and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "ZARNDSND_OUTPUT chooses the output as --output does; ZARNDSND_LOG=stderr (or a\n"
    "file) gets a line for every failing library call.\n"
    "\n"
    "On a terminal it names the output, each file's format, then keeps a status line\n"
    "per sound on the error output: elapsed, total and remaining time, a percentage\n"
    "and an estimated level (from the file's samples at the expected play position).\n"
    "Where only the null output could be opened, it says that nothing will be heard.\n"
    "A file that cannot be played is named with the reason and skipped; the exit\n"
    "status is then 1.\n"
    "\n"
    "RIFF WAVE files go to zarndsnd as they are (by path, or from memory), its\n"
    "own decoders taking A-law, mu-law, IMA and MS ADPCM; one streamed into a file\n"
    "has its placeholder sizes mended first.\n";

namespace {

// The number must fill the whole text: "12x" stops at the x, so ptr falls short of end and the
// result is empty. from_chars skips no leading space and takes no plus sign, so " 5" and "+5" are
// refused too, as is a value too large for long long.
std::optional<long long> ParseInteger(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

// Both bounds are inclusive, and a text that is no number gives the same empty result as one out
// of range.
std::optional<long long> IntegerIn(const std::string& text, long long low, long long high) {
    std::optional<long long> value = ParseInteger(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

}  // namespace

// Checks the form only; whether the sink, device or path exists is not looked at.
bool IsOutputSpec(const std::string& spec) {
    if (spec == "pulse" || spec == "alsa" || spec == "null") return true;
    for (const std::string_view kind : {"pulse:", "alsa:", "wav:", "wav-float:"}) {
        // A prefix needs something after it: "wav:" is as long as its kind and is refused, "wav:a"
        // is taken. No kind in the list begins another, so the first match settles it.
        if (spec.starts_with(kind)) return spec.size() > kind.size();
    }
    return false;
}

ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    Options& options = result.options;
    // Returns a copy of the result, which still holds the options parsed before the error; callers
    // have to look at error first.
    auto fail = [&](std::string message) {
        result.error = std::move(message);
        return result;
    };

    bool only_files = false;
    bool have_input = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Tested ahead of only_files, so "-" means standard input even after "--", and counts
        // towards the limit there.
        if (arg == "-") {
            // Standard input can be read whole only once.
            if (have_input) return fail("- (standard input) may be given only once");
            have_input = true;
        }
        // An empty argument has no leading dash and so is kept as a file name.
        if (only_files || arg == "-" || !arg.starts_with("-")) {
            options.files.push_back(arg);
            continue;
        }
        // Only the first "--" gets here; a later one is caught above as a file name.
        if (arg == "--") {
            only_files = true;
            continue;
        }
        // --name=value and --name value alike.
        std::optional<std::string> inline_value;
        // Splits at the first equals sign, so "--output=wav:a=b" keeps "wav:a=b" whole. Short
        // options are not split: "-v=5" stays as it is and ends up unknown.
        if (std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
            inline_value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        // A switch given a value, as in "--loop=1", fails this test and falls through to the
        // unknown option error.
        auto flag = [&]() { return !inline_value.has_value(); };
        // The short forms of the common options.
        if (arg == "-l") arg = "--loop";
        if (arg == "-v") arg = "--volume";
        if (arg == "-q") arg = "--quiet";
        if (arg == "-o") arg = "--output";
        // Advancing i makes the loop pass over the value. The next argument is taken even when it
        // starts with a dash, which "--volume -600" relies on.
        auto value = [&]() -> std::optional<std::string> {
            if (inline_value) return inline_value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };

        // Help and version do not end the pass, so a bad argument after them is still an error.
        if ((arg == "--help" || arg == "-h") && flag()) {
            options.help = true;
        } else if (arg == "--version" && flag()) {
            options.version = true;
        } else if (arg == "--loop" && flag()) {
            options.loop = true;
        } else if (arg == "--sequence" && flag()) {
            options.sequence = true;
        } else if (arg == "--quiet" && flag()) {
            options.quiet = true;
        } else if (arg == "--memory" && flag()) {
            options.memory = true;
        } else if (arg == "--seconds" || arg == "--volume" || arg == "--pan" || arg == "--frequency" ||
                   arg == "--fade" || arg == "--output") {
            std::optional<std::string> text = value();
            if (!text) return fail(arg + " needs a value");
            if (arg == "--seconds") {
                char* end = nullptr;
                const double seconds = std::strtod(text->c_str(), &end);
                // "2.5s" leaves end on the s and is refused. The isfinite test is needed for
                // "nan", which compares false with zero, and for "inf" or a number too large for a
                // double.
                if (text->empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0)
                    return fail("--seconds must be a positive number, not '" + *text + "'");
                options.seconds = seconds;
            } else if (arg == "--volume") {
                std::optional<long long> v = IntegerIn(*text, -10000, 0);
                if (!v) return fail("--volume must be -10000 to 0 (hundredths of a decibel), not '" + *text + "'");
                options.volume = static_cast<int>(*v);
            } else if (arg == "--pan") {
                std::optional<long long> v = IntegerIn(*text, -10000, 10000);
                if (!v) return fail("--pan must be -10000 to 10000, not '" + *text + "'");
                options.pan = static_cast<int>(*v);
            } else if (arg == "--frequency") {
                std::optional<long long> v = IntegerIn(*text, 0, 200000);
                // IntegerIn has already refused negative numbers, so the cast below cannot wrap;
                // this leaves out 1 to 99 while keeping 0.
                if (!v || (*v != 0 && *v < 100))
                    return fail("--frequency must be 100 to 200000 Hz, or 0, not '" + *text + "'");
                options.frequency = static_cast<unsigned>(*v);
            } else if (arg == "--fade") {
                std::optional<long long> v = IntegerIn(*text, 0, 65535);
                if (!v) return fail("--fade must be 0 to 65535 ms, not '" + *text + "'");
                options.fade_ms = static_cast<int>(*v);
            } else {
                if (!IsOutputSpec(*text))
                    return fail("--output must be pulse, pulse:SINK, alsa, alsa:NAME, null, wav:PATH or wav-float:PATH, not '" + *text + "'");
                options.output = *text;
            }
        } else {
            // Quotes args[i] rather than arg, which may have lost its "=value" by now; i has not
            // moved, since value() is not called on this path.
            return fail("unknown option '" + args[i] + "'");
        }
    }
    if (!options.help && !options.version && options.files.empty()) return fail("no FILE to play");
    return result;
}

}  // namespace zarnplay
