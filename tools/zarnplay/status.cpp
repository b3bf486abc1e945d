#include "status.h"

#include <algorithm>
#include <cmath>

namespace zarnplay {
namespace {

// Ten cells over 60 dB make 6 dB a cell: a level of -30 dB is a share of 0.5 and fills five.
constexpr int kBarCells = 10;
constexpr double kBarFloorDb = -60.0;
// A name is cut to this before anything else of its line is left out.
constexpr std::size_t kShortestName = 8;
// Header lines change to the compact format texts before a name gets shorter.
constexpr std::size_t kRoomyName = 12;

// UTF-8 continuation bytes have 10 as their top two bits; every other byte begins a character.
// Counting the beginnings makes a two-byte "é" one column.
bool StartsCharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

std::string Percent(const SoundStatus& s) {
    // Without a length there is nothing to divide by: such a sound shows 0% while it plays and
    // 100% afterwards.
    const double share = s.total > 0.0 ? std::clamp(s.elapsed / s.total, 0.0, 1.0) : (s.playing ? 0.0 : 1.0);
    char text[8];
    // Rounded down, so that 100% appears only once elapsed has reached the total: 299 of 300
    // seconds is 99%. The number is padded to three places to keep the line's layout steady.
    std::snprintf(text, sizeof text, "%3ld%%", std::lround(std::floor(share * 100.0)));
    return text;
}

std::string Bar(const SoundStatus& s) {
    int cells = 0;
    // An ended, silent or unknown level draws an empty bar of the same width.
    if (s.playing && s.level_db) {
        const double share = (*s.level_db - kBarFloorDb) / -kBarFloorDb;
        cells = static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * kBarCells));
    }
    return "[" + std::string(cells, '#') + std::string(kBarCells - cells, ' ') + "]";
}

std::string Padded(std::string text, std::size_t columns);

// As wide as the widest, "~-60 dB", so that a line keeps its layout when the
// level changes.
std::string Level(const SoundStatus& s) {
    if (!s.playing) return Padded(s.stopped ? "stopped" : "ended", 7);
    if (!s.level_known) return Padded("", 7);
    if (!s.level_db) return "~silent";
    char text[32];
    // Raising low levels to the floor keeps the number at two digits, and so the text within its 7
    // columns.
    std::snprintf(text, sizeof text, "~%.0f dB", std::max(*s.level_db, kBarFloorDb));
    return Padded(text, 7);
}

// Pads by columns, not bytes, and returns a text that is already wide enough unchanged.
std::string Padded(std::string text, std::size_t columns) {
    const std::size_t have = Columns(text);
    if (have < columns) text.append(columns - have, ' ');
    return text;
}

// "and 12 more playing, 2 stopped, 3 ended"; "and 4 more, stopped" when
// none of them plays.
std::string Summary(int playing, int stopped, int ended) {
    std::string text = "and " + std::to_string(playing + (playing == 0 ? stopped + ended : 0)) + " more";
    if (playing > 0) text += " playing";
    const bool counted = playing > 0 || (stopped > 0 && ended > 0);
    if (stopped > 0) text += ", " + (counted ? std::to_string(stopped) + " " : std::string()) + "stopped";
    if (ended > 0) text += ", " + (counted ? std::to_string(ended) + " " : std::string()) + "ended";
    return text;
}

}  // namespace

std::string ClockText(double seconds) {
    // Rounds to tenths once, before splitting: 59.97 becomes 600 tenths and prints as "1:00.0",
    // where rounding the seconds alone could give "0:60.0". Negative times become zero, and
    // minutes run on past 59.
    const long tenths = std::lround(std::max(0.0, seconds) * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::size_t Columns(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return StartsCharacter(static_cast<unsigned char>(c)); }));
}

std::string CutToColumns(const std::string& text, std::size_t columns) {
    if (Columns(text) <= columns) return text;
    if (columns == 0) return {};
    // Keep columns - 1 characters, whole, and mark the cut.
    std::size_t kept = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        // Stops at the first byte of the character that no longer fits, so none is split. With 4
        // columns "abcdef" stops at the d and becomes "abc~".
        if (StartsCharacter(static_cast<unsigned char>(text[end])) && kept++ == columns - 1) break;
    }
    return text.substr(0, end) + "~";
}

std::string CutName(const std::string& name, std::size_t columns) {
    // Below 4 columns the head would come out as no characters at all, so the name is cut at its
    // end instead.
    if (Columns(name) <= columns || columns < 4) return CutToColumns(name, columns);
    // One column goes to the "~", a third of the rest to the head and what remains to the tail: 13
    // columns give 4, 1 and 8.
    const std::size_t head = (columns - 1) / 3;
    std::size_t tail = columns - 1 - head;
    std::size_t from = name.size();  // the start of the last `tail` characters
    while (from > 0 && tail > 0) {
        // Continuation bytes are stepped over without being counted, so from comes to rest on the
        // start of a character.
        if (StartsCharacter(static_cast<unsigned char>(name[--from]))) --tail;
    }
    return CutToColumns(name, head + 1) + name.substr(from);  // the first `head` characters and "~"
}

std::string HeaderLine(const std::string& name, const std::string& format, std::size_t columns,
                       std::size_t name_column) {
    const std::string rest = "  " + format;
    const std::size_t rest_columns = Columns(rest);
    const std::size_t room = columns > rest_columns ? columns - rest_columns : 0;
    // The name keeps at least 8 columns, or its full width if shorter; when that is too much, the
    // final cut takes the end of the format.
    const std::size_t name_room = std::max(room, std::min(kShortestName, Columns(name)));
    return CutToColumns(Padded(CutName(name, name_room), std::min(name_room, name_column)) + rest, columns);
}

std::vector<std::string> HeaderLines(const std::vector<std::string>& names, const std::vector<std::string>& formats,
                                     const std::vector<std::string>& compact, std::size_t columns) {
    std::size_t longest = 0;
    for (const std::string& name : names) longest = std::max(longest, Columns(name));
    // The width the longest of these format texts leaves for names, the 2 being the spaces
    // HeaderLine puts between; never more than the longest name needs.
    auto name_room = [&](const std::vector<std::string>& texts) {
        std::size_t room = longest;
        for (const std::string& text : texts) {
            const std::size_t used = Columns(text) + 2;
            room = std::min(room, columns > used ? columns - used : 0);
        }
        return room;
    };
    // With 40 columns, a 20-column name and a 30-column format, 8 columns are left, under the 12
    // wanted, so the compact texts are used. They must match the formats in number, or the full
    // ones stay.
    const bool full = name_room(formats) >= std::min(kRoomyName, longest) || compact.size() != formats.size();
    const std::vector<std::string>& texts = full ? formats : compact;
    const std::size_t name_column = name_room(texts);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < names.size() && i < texts.size(); ++i)
        lines.push_back(HeaderLine(names[i], texts[i], columns, name_column));
    return lines;
}

std::string StatusLine(const SoundStatus& s, std::size_t columns, std::size_t name_column) {
    const std::string prefix = s.position.empty() ? std::string() : s.position + " ";
    const std::string times = ClockText(s.elapsed) + "/" + ClockText(s.total);
    const std::string left = s.looping ? "loop" : "-" + ClockText(s.total - s.elapsed);
    const std::string essentials = " " + times + " " + left + " " + Percent(s);
    // Whether a sound ended or was stopped matters more, once it is silent,
    // than the time it has left.
    const std::string least =
        s.playing ? essentials : " " + times + " " + Percent(s) + " " + (s.stopped ? "stopped" : "ended");
    const std::string tiers[] = {essentials + " " + Bar(s) + " " + Level(s), essentials + " " + Level(s), least};

    const std::size_t fixed = Columns(prefix);
    const std::size_t shortest = std::min(kShortestName, Columns(s.name));
    for (const std::string& rest : tiers) {
        const std::size_t used = fixed + Columns(rest);
        if (used > columns || columns - used < shortest) continue;
        const std::size_t room = columns - used;
        return prefix + Padded(CutName(s.name, room), std::min(room, name_column)) + rest;
    }
    return CutToColumns(prefix + CutName(s.name, shortest) + least, columns);
}

std::vector<std::string> BoardLines(const std::vector<SoundStatus>& sounds, std::size_t columns, std::size_t rows,
                                    const std::string& notice) {
    const std::size_t room = std::max<std::size_t>(rows, 2) - 1;
    std::vector<std::string> lines;
    const std::size_t for_sounds = room - (notice.empty() ? 0 : 1);

    std::vector<const SoundStatus*> order;
    for (const SoundStatus& s : sounds) order.push_back(&s);
    std::stable_partition(order.begin(), order.end(), [](const SoundStatus* s) { return s->playing; });
    const std::size_t shown = order.size() <= for_sounds ? order.size() : (for_sounds > 0 ? for_sounds - 1 : 0);

    std::size_t name_column = 0;
    for (std::size_t i = 0; i < shown; ++i) name_column = std::max(name_column, Columns(order[i]->name));
    for (std::size_t i = 0; i < shown; ++i) lines.push_back(StatusLine(*order[i], columns, name_column));
    if (shown < order.size() && for_sounds > 0) {
        int playing = 0;
        int stopped = 0;
        for (std::size_t i = shown; i < order.size(); ++i) {
            playing += order[i]->playing ? 1 : 0;
            stopped += !order[i]->playing && order[i]->stopped ? 1 : 0;
        }
        const int ended = static_cast<int>(order.size() - shown) - playing - stopped;
        lines.push_back(CutToColumns(Summary(playing, stopped, ended), columns));
    }
    if (!notice.empty()) lines.push_back(CutToColumns(notice, columns));
    return lines;
}

void StatusBoard::Draw(const std::vector<std::string>& lines) {
    // One write for the whole redraw, so that a terminal shows no half-drawn
    // board. Each line is cleared before it is written: a line filling the
    // last column leaves the cursor there, where clearing after it would
    // take its last character. Below the board goes what is left of a
    // longer one and what the terminal echoed there (a "^C").
    std::string text;
    // Every line ends in a newline, so the cursor waits on the row below the board and drawn_ rows
    // up is its first line. The move is left out at zero, which terminals take as one.
    if (drawn_ > 0) text += "\r\x1b[" + std::to_string(drawn_) + "A";
    for (const std::string& line : lines) text += "\r\x1b[K" + line + "\n";
    text += "\x1b[J";
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
    drawn_ = lines.size();
}

// Setting drawn_ to zero makes the next Draw start at the cursor instead of moving up over other
// output.
void StatusBoard::Erase() {
    if (drawn_ == 0) return;
    std::fprintf(out_, "\r\x1b[%zuA\x1b[J", drawn_);
    std::fflush(out_);
    drawn_ = 0;
}

}  // namespace zarnplay
