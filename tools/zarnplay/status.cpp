#include "status.h"

#include <algorithm>
#include <cmath>

namespace zarnplay {
namespace {

constexpr int kBarCells = 20;
constexpr double kBarFloorDb = -60.0;
constexpr std::size_t kNameWidth = 24;

std::string Clock(double seconds) {
    const long tenths = std::lround(std::max(0.0, seconds) * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::string Fit(const std::string& name) {
    if (name.size() <= kNameWidth) return name + std::string(kNameWidth - name.size(), ' ');
    return name.substr(0, kNameWidth - 1) + "~";
}

}  // namespace

std::string StatusLine(const SoundStatus& s) {
    int cells = 0;
    if (s.playing && s.level_db) {
        const double share = (*s.level_db - kBarFloorDb) / -kBarFloorDb;
        cells = static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * kBarCells));
    }
    std::string line = Fit(s.name) + "  " + Clock(s.elapsed) + " / " + Clock(s.total) + (s.looping ? " loop" : "") +
                       "  [" + std::string(cells, '#') + std::string(kBarCells - cells, ' ') + "] ";
    if (!s.playing) {
        line += "ended";
    } else if (s.level_db) {
        char level[32];
        std::snprintf(level, sizeof level, "~%.0f dB", std::max(*s.level_db, kBarFloorDb));
        line += level;
    } else {
        line += "~silent";
    }
    return line;
}

void StatusBoard::Draw(const std::vector<std::string>& lines) {
    if (drawn_ > 0) std::fprintf(out_, "\x1b[%zuA", drawn_);
    for (const std::string& line : lines) std::fprintf(out_, "\r%s\x1b[K\n", line.c_str());
    drawn_ = lines.size();
    std::fflush(out_);
}

}  // namespace zarnplay
