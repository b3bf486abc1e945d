// The status lines zarnplay keeps on a terminal, one per sound.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zarnplay {

struct SoundStatus {
    std::string name;
    double elapsed = 0.0;  // seconds of playback so far, within the sound when it loops
    double total = 0.0;    // seconds the sound lasts at its playback rate
    std::optional<double> level_db;  // estimated; nothing for silence
    bool playing = false;
    bool looping = false;
};

// "name  m:ss.s / m:ss.s  [#####     ] ~-12 dB"; the "~" marks the level as an
// estimate.
std::string StatusLine(const SoundStatus& status);

// Redraws its block of lines in place, moving the cursor back up over the
// previous drawing. Only for a terminal.
class StatusBoard {
public:
    explicit StatusBoard(std::FILE* out) : out_(out) {}
    void Draw(const std::vector<std::string>& lines);

private:
    std::FILE* out_;
    std::size_t drawn_ = 0;
};

}  // namespace zarnplay
