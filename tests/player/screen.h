// A small model of a terminal screen, enough to replay what zarnplay writes
// on one: characters, carriage return, line feed (scrolling at the bottom),
// and the escape sequences for cursor up and down, erase in line and erase
// below. It counts what would spoil a real screen: a character written past
// the last column (the terminal would wrap it) and lines pushed into the
// scrollback.
#pragma once

#include <string>
#include <vector>

namespace zarnplay::testing {

class Screen {
public:
    Screen(int columns, int rows);

    void Feed(const std::string& bytes);

    // Rows from the top, trailing blanks left out.
    std::vector<std::string> Rows() const;
    const std::vector<std::string>& scrollback() const { return scrollback_; }
    int wraps() const { return wraps_; }
    int most_moved_up() const { return most_moved_up_; }
    int cursor_row() const { return row_; }

private:
    void Put(const std::string& character);
    void LineFeed();
    void Escape(const std::string& parameters, char final);

    int columns_;
    int rows_;
    std::vector<std::vector<std::string>> cells_;  // a UTF-8 character (or " ") per cell
    std::vector<std::string> scrollback_;
    int row_ = 0;
    int column_ = 0;  // columns_ when the last column has just been written
    int wraps_ = 0;
    int most_moved_up_ = 0;
};

}  // namespace zarnplay::testing
