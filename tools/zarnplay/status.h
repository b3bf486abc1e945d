// What zarnplay keeps on a terminal while it plays: the header line of each
// file, and the board of status lines it redraws in place, made to fit the
// terminal's width and height.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace zarnplay {

struct SoundStatus {
    std::string name;
    std::string position;  // "2/5" while playing a list one after another; else empty
    double elapsed = 0.0;  // seconds of playback so far, within the sound when it loops
    double total = 0.0;    // seconds the sound lasts at its playback rate
    std::optional<double> level_db;  // estimated; nothing for silence
    bool level_known = true;         // false for samples the player cannot read: no level is shown
    bool playing = false;
    bool stopped = false;            // ended by Ctrl-C or --seconds rather than at its end
    bool looping = false;
};

// "m:ss.s".
std::string ClockText(double seconds);

// The columns `text` takes on a terminal: one per character of its UTF-8.
std::size_t Columns(const std::string& text);

// `text` in at most `columns` columns; a cut one ends in "~".
std::string CutToColumns(const std::string& text, std::size_t columns);

// A name in at most `columns`, cut in its middle ("fiel~e-01.wav") so that
// what tells files apart, most often at the end, stays.
std::string CutName(const std::string& name, std::size_t columns);

// "name  FORMAT" in at most `columns`, the name cut first, padded to
// `name_column` where there is room.
std::string HeaderLine(const std::string& name, const std::string& format, std::size_t columns,
                       std::size_t name_column = 0);

// The header lines of several files, their names lined up where there is
// room; with the `compact` texts of their formats where the full ones leave
// too little room for the names.
std::vector<std::string> HeaderLines(const std::vector<std::string>& names, const std::vector<std::string>& formats,
                                     const std::vector<std::string>& compact, std::size_t columns);

// "name  0:01.2/0:03.0 -0:01.8  40% [####      ] ~-12 dB" in at most
// `columns`: the name cut first (to no fewer than a few characters), then
// the level bar left out, then the level, and only then the rest cut. The
// name is padded to `name_column` where there is room, to line up a board.
std::string StatusLine(const SoundStatus& status, std::size_t columns, std::size_t name_column = 0);

// The board for a terminal of `columns` x `rows`: at most rows - 1 lines (the
// last row stays for the cursor), playing sounds before ended ones, those
// beyond the room summed up in one line ("and 12 more playing"), and
// `notice`, when there is one, as the last line.
std::vector<std::string> BoardLines(const std::vector<SoundStatus>& sounds, std::size_t columns, std::size_t rows,
                                    const std::string& notice);

// Redraws its block of lines in place, moving the cursor back up over the
// previous drawing. Only for a terminal; the lines must fit its width, so
// that none wraps and the count moved up over is the count drawn.
class StatusBoard {
public:
    explicit StatusBoard(std::FILE* out) : out_(out) {}
    void Draw(const std::vector<std::string>& lines);
    // Takes the board off the screen, for a line printed in its place; the
    // next Draw starts below that line.
    void Erase();

private:
    std::FILE* out_;
    std::size_t drawn_ = 0;
};

}  // namespace zarnplay
