// The silence (or overlap) zarnplay --sequence leaves between one file and
// the next, in its wav output's capture, beside a plain hand-over through
// the library measured in the same run: each file opened when the one
// before has ended, as DSoundIsPlaying says (looked at every millisecond),
// then played. Tones alternate sides, so that each end and start are found
// in the capture whatever the overlap; the figures are the device's time,
// frames of the capture, not the wall clock.
//
//   sequence_gap [--runs N]
//
// For each list: the median and the largest gap of N runs (5 unless
// given), in milliseconds, for zarnplay and for the plain hand-over, and
// the ratio of their medians' sizes.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sequence_capture.h"
#include "wave_file.h"
#include "zarndsnd.h"

namespace {

namespace fs = std::filesystem;
using zarnplay::testing::SequenceCase;

std::vector<double> CaptureGaps(const std::string& capture, std::size_t files) {
    std::string error;
    const zarnplay::WaveFile wave = zarnplay::InspectWave(zarnplay::ReadWholeFile(capture, error));
    const std::vector<zarnplay::testing::HeardSpan> spans = zarnplay::testing::HeardSpans(wave, files);
    if (spans.size() != files) return {};
    return zarnplay::testing::Gaps(spans);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

bool RunZarnplay(const SequenceCase& c, const std::vector<std::string>& files, const std::string& capture) {
    std::string command = Quoted(ZARNPLAY_PATH) + " -q --sequence -o " + Quoted("wav:" + capture);
    for (const std::string& option : c.options) command += " " + Quoted(option);
    for (const std::string& file : files) command += " " + Quoted(file);
    return std::system(command.c_str()) == 0;
}

// The plain hand-over, in a process of its own (the output is chosen when
// its device opens).
bool RunPlain(const SequenceCase& c, const std::vector<std::string>& files, const std::string& capture) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        setenv("ZARNDSND_OUTPUT", ("wav:" + capture).c_str(), 1);
        static char window;
        DSNDDEVICE device = DSoundInitialize(&window, nullptr);
        if (device == nullptr) _exit(1);
        const bool memory = std::find(c.options.begin(), c.options.end(), "--memory") != c.options.end();
        unsigned frequency = 0;
        double seconds = 0;
        for (std::size_t i = 0; i + 1 < c.options.size(); ++i) {
            if (c.options[i] == "--frequency") frequency = static_cast<unsigned>(std::stoul(c.options[i + 1]));
            if (c.options[i] == "--seconds") seconds = std::stod(c.options[i + 1]);
        }
        const auto began = std::chrono::steady_clock::now();
        for (const std::string& path : files) {
            std::string error;
            const std::vector<unsigned char> bytes = memory ? zarnplay::ReadWholeFile(path, error) : std::vector<unsigned char>();
            DSNDSOUND sound = memory ? DSoundOpenMem(device, bytes.data(), static_cast<int>(bytes.size()))
                                     : DSoundOpen(device, path.c_str());
            if (sound == nullptr) _exit(1);
            if (frequency != 0) DSoundSetFrequency(sound, frequency);
            if (!DSoundPlay(sound, 0)) _exit(1);
            while (DSoundIsPlaying(sound)) {
                if (seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >= seconds)
                    DSoundStop(sound, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            DSoundClose(sound);
        }
        DSoundTerminate(device);
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Figures {
    double median = 0.0;
    double largest = 0.0;
    int runs = 0;
};

// Over the sizes of the gaps: an overlap is as much a fault as a silence.
Figures Summed(std::vector<double> gaps) {
    Figures figures;
    if (gaps.empty()) return figures;
    for (double& gap : gaps) gap = std::abs(gap);
    std::sort(gaps.begin(), gaps.end());
    figures.median = gaps[gaps.size() / 2];
    figures.largest = gaps.back();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: sequence_gap [--runs N]\n");
            return 2;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "sequence-gap-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const std::string dir = pattern;
    std::printf("%-32s %12s %12s %12s %12s %8s\n", "list (|gap| ms, per hand-over)", "zarnplay p50", "max",
                "plain p50", "max", "ratio");
    int failures = 0;
    for (const SequenceCase& c : zarnplay::testing::SequenceCases()) {
        const std::vector<std::string> files = zarnplay::testing::WriteSequence(dir, c);
        std::vector<double> ours, plain;
        for (int run = 0; run < runs; ++run) {
            const std::string capture = dir + "/capture.wav";
            std::vector<double> gaps;
            if (RunZarnplay(c, files, capture)) gaps = CaptureGaps(capture, files.size());
            if (gaps.empty()) ++failures;
            ours.insert(ours.end(), gaps.begin(), gaps.end());
            gaps.clear();
            if (RunPlain(c, files, capture)) gaps = CaptureGaps(capture, files.size());
            if (gaps.empty()) ++failures;
            plain.insert(plain.end(), gaps.begin(), gaps.end());
        }
        const Figures a = Summed(ours);
        const Figures b = Summed(plain);
        std::printf("%-32s %12.2f %12.2f %12.2f %12.2f %8.3f\n", c.name, a.median, a.largest, b.median, b.largest,
                    b.median > 0 ? a.median / b.median : 0.0);
    }
    fs::remove_all(dir);
    if (failures > 0) std::fprintf(stderr, "%d runs left a file unheard\n", failures);
    return failures > 0 ? 1 : 0;
}
