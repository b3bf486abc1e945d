/*
 * Replays a byte stream onto a grid of cells, so that a test can read what a terminal would show
 * afterwards. Feed splits the bytes into control characters, escape sequences and whole UTF-8
 * characters, and passes them to LineFeed, Escape and Put, which share the cursor and the grid.
 * The cursor's row stays inside the grid, but its column may rest one past the last cell until the
 * next character wraps.
 */
#include "screen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace zarnplay::testing {
namespace {

std::string Joined(const std::vector<std::string>& cells) {
    std::string text;
    for (const std::string& cell : cells) text += cell;
    // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the text is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

Screen::Screen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(rows, std::vector<std::string>(columns, " ")) {}

void Screen::Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            column_ = 0;
        } else if (c == '\n') {
            LineFeed();
        } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
                ++end;
            if (end == bytes.size()) return;
            Escape(bytes.substr(i + 2, end - i - 2), bytes[end]);
            i = end;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            std::size_t end = i + 1;  // the rest of a UTF-8 character
            while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) ++end;
            Put(bytes.substr(i, end - i));
            i = end - 1;
        }
    }
}

void Screen::Put(const std::string& character) {
    if (column_ == columns_) {  // a real terminal wraps here
        ++wraps_;
        column_ = 0;
        LineFeed();
    }
    cells_[row_][column_++] = character;
}

void Screen::LineFeed() {
    if (row_ + 1 < rows_) {
        ++row_;
    } else {
        // One row leaves at the top and a blank one joins at the bottom, so cells_ keeps its rows_
        // rows and row_ stays a valid index.
        scrollback_.push_back(Joined(cells_.front()));
        cells_.erase(cells_.begin());
        cells_.emplace_back(columns_, " ");
    }
    // A terminal in its usual mode turns "\n" into "\r\n" on the way out.
    column_ = 0;
}

void Screen::Escape(const std::string& parameters, char final) {
    // A missing or zero parameter counts as 1.
    const int count = std::max(1, std::atoi(parameters.c_str()));
    // After a full line column_ equals columns_: with 80 columns, 80 becomes 79, a cell that
    // exists.
    const int from = std::min(column_, columns_ - 1);
    switch (final) {
        case 'A':
            // Records the count asked for, before row_ is held at 0, so a move past the top still
            // shows.
            most_moved_up_ = std::max(most_moved_up_, count);
            row_ = std::max(0, row_ - count);
            column_ = from;
            break;
        case 'B':
            row_ = std::min(rows_ - 1, row_ + count);
            column_ = from;
            break;
        case 'K':
            std::fill(cells_[row_].begin() + from, cells_[row_].end(), " ");
            break;
        case 'J':
            std::fill(cells_[row_].begin() + from, cells_[row_].end(), " ");
            for (int r = row_ + 1; r < rows_; ++r) std::fill(cells_[r].begin(), cells_[r].end(), " ");
            break;
        default:  // colours and the like change nothing here
            break;
    }
}

std::vector<std::string> Screen::Rows() const {
    std::vector<std::string> rows;
    for (const auto& row : cells_) rows.push_back(Joined(row));
    return rows;
}

}  // namespace zarnplay::testing
