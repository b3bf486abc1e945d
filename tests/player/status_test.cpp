#include "status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarnplay {
namespace {

// The defaults give easy figures: 1.2 s of 3.0 s leaves 1.8 s and makes 40%.
SoundStatus Playing(const std::string& name, double elapsed = 1.2, double total = 3.0) {
    SoundStatus s;
    s.name = name;
    s.elapsed = elapsed;
    s.total = total;
    s.playing = true;
    s.level_db = -12.0;
    return s;
}

TEST(Status, ALineShowsTimesPercentageAndLevel) {
    EXPECT_EQ(StatusLine(Playing("chime.wav"), 80), "chime.wav 0:01.2/0:03.0 -0:01.8  40% [########  ] ~-12 dB");
    SoundStatus ended = Playing("chime.wav", 3.0);
    ended.playing = false;
    EXPECT_EQ(StatusLine(ended, 80), "chime.wav 0:03.0/0:03.0 -0:00.0 100% [          ] ended  ");
    // 1.4 of 3.0 is 46.67%, shown as 46: the percentage is cut down, not rounded.
    SoundStatus stopped = Playing("chime.wav", 1.4);
    stopped.playing = false;
    stopped.stopped = true;
    EXPECT_EQ(StatusLine(stopped, 80), "chime.wav 0:01.4/0:03.0 -0:01.6  46% [          ] stopped");
    // The blank level is as wide as "~-12 dB", seven columns after the separating space, so the
    // line keeps its length when a level is missing.
    SoundStatus unknown = Playing("chime.wav");
    unknown.level_known = false;
    unknown.level_db.reset();
    EXPECT_EQ(StatusLine(unknown, 80), "chime.wav 0:01.2/0:03.0 -0:01.8  40% [          ]        ")
        << "no level for samples the player cannot read, rather than a false ~silent";
    // A loop has no time left to show, so "loop" stands in its place, while the percentage still
    // follows the pass: 0.3 of 1.2 is 25%. An empty level_db with level_known left alone reads as
    // silence, unlike the case above.
    SoundStatus looping = Playing("chime.wav", 0.3, 1.2);
    looping.looping = true;
    looping.level_db.reset();
    EXPECT_EQ(StatusLine(looping, 80), "chime.wav 0:00.3/0:01.2 loop  25% [          ] ~silent");
    SoundStatus second = Playing("chime.wav");
    second.position = "2/5";
    EXPECT_EQ(StatusLine(second, 80), "2/5 chime.wav 0:01.2/0:03.0 -0:01.8  40% [########  ] ~-12 dB");
}

// Narrower and narrower: the name is cut first, then the bar and the level
// are left out; the times and the percentage stay while there is room.
TEST(Status, ALineFitsItsWidthCuttingTheNameFirst) {
    const SoundStatus s = Playing("a-rather-long-name-for-a-sound.wav");
    EXPECT_EQ(StatusLine(s, 82), "a-rather-long-name-for-a-sound.wav 0:01.2/0:03.0 -0:01.8  40% [########  ] ~-12 dB");
    EXPECT_EQ(StatusLine(s, 80), "a-rather-l~-name-for-a-sound.wav 0:01.2/0:03.0 -0:01.8  40% [########  ] ~-12 dB");
    EXPECT_EQ(StatusLine(s, 60), "a-r~ound.wav 0:01.2/0:03.0 -0:01.8  40% [########  ] ~-12 dB");
    // Without the bar the rest needs 35 columns, which leaves 10 for the name; at 40 the level
    // goes too, the rest needs 27, and the name grows back to 13.
    EXPECT_EQ(StatusLine(s, 45), "a-r~nd.wav 0:01.2/0:03.0 -0:01.8  40% ~-12 dB");
    EXPECT_EQ(StatusLine(s, 40), "a-ra~ound.wav 0:01.2/0:03.0 -0:01.8  40%");
    // The name is cut to 8 columns here, which with the 27 of times and percentage makes 35. That
    // is still too long, so the end of the line is cut as well.
    EXPECT_EQ(StatusLine(s, 30), "a-~d.wav 0:01.2/0:03.0 -0:01.~");
    // The third argument is a column width for the name. 40 is more than the name needs, so this
    // also checks that padding gives way when the line is narrow.
    for (std::size_t width = 1; width <= 90; ++width) EXPECT_LE(Columns(StatusLine(s, width, 40)), width) << width;
    // Padded from 9 to 12 columns, so that the times of several sounds line up.
    EXPECT_EQ(StatusLine(Playing("chime.wav"), 80, 12), "chime.wav    0:01.2/0:03.0 -0:01.8  40% [########  ] ~-12 dB");
}

// Once silent, a line keeps saying how the sound ended as it narrows: the
// time left goes before "stopped" or "ended" does.
TEST(Status, ASilentLineKeepsHowItEndedAsItNarrows) {
    SoundStatus stopped = Playing("a-rather-long-name-for-a-sound.wav", 1.4);
    stopped.playing = false;
    stopped.stopped = true;
    SoundStatus ended = Playing("a-rather-long-name-for-a-sound.wav", 3.0);
    ended.playing = false;
    EXPECT_EQ(StatusLine(stopped, 40), "a-ra~ound.wav 0:01.4/0:03.0  46% stopped");
    EXPECT_EQ(StatusLine(ended, 40), "a-ra~-sound.wav 0:03.0/0:03.0 100% ended");
    stopped.position = "2/5";
    EXPECT_EQ(StatusLine(stopped, 40), "2/5 a-~nd.wav 0:01.4/0:03.0  46% stopped");
    for (std::size_t width = 1; width <= 90; ++width) {
        EXPECT_LE(Columns(StatusLine(stopped, width, 40)), width) << width;
        EXPECT_LE(Columns(StatusLine(ended, width, 40)), width) << width;
    }
}

// The name has 13 characters in 14 bytes, as "ö" takes two; counting bytes would cut it at 13. The
// "~" takes one of the columns, so 5 leaves four characters.
TEST(Status, CutsCountCharactersNotBytes) {
    EXPECT_EQ(CutToColumns("Glöckchen.wav", 13), "Glöckchen.wav");
    EXPECT_EQ(CutToColumns("Glöckchen.wav", 5), "Glöc~");
    EXPECT_EQ(CutToColumns("Glöckchen.wav", 1), "~");
    EXPECT_EQ(CutToColumns("Glöckchen.wav", 0), "");
    EXPECT_EQ(Columns("Glöckchen.wav"), 13u);
}

// The mark takes one column, and about a third of the others goes to the front: 13 leaves 12,
// split into 4 and 8. The larger share at the back keeps the extension and a take's number
// readable.
TEST(Status, NamesAreCutInTheMiddle) {
    EXPECT_EQ(CutName("field-recording-take-01.wav", 27), "field-recording-take-01.wav");
    EXPECT_EQ(CutName("field-recording-take-01.wav", 13), "fiel~e-01.wav");
    EXPECT_EQ(CutName("field-recording-take-01.wav", 8), "fi~1.wav");
    EXPECT_EQ(CutName("Glöckchen-läuten.wav", 10), "Glö~en.wav");
    EXPECT_EQ(CutName("field-recording-take-01.wav", 3), "fi~") << "too short to keep both ends";
}

TEST(Status, HeaderLinesLineUpAndFit) {
    const std::vector<std::string> names = {"door.wav", "kitchen-timer-bell.wav"};
    const std::vector<std::string> formats = {"8-bit PCM, mono, 22050 Hz, 0:02.0",
                                              "16-bit PCM, stereo, 44100 Hz, 0:03.0"};
    const std::vector<std::string> compact = {"8-bit PCM 1ch 22050Hz 0:02.0", "16-bit PCM 2ch 44100Hz 0:03.0"};
    // Exactly full: 22 columns for the longer name, 2 between, 36 for the longer format.
    EXPECT_EQ(HeaderLines(names, formats, compact, 60),
              (std::vector<std::string>{"door.wav                8-bit PCM, mono, 22050 Hz, 0:02.0",
                                        "kitchen-timer-bell.wav  16-bit PCM, stereo, 44100 Hz, 0:03.0"}));
    // 50 - 36 - 2 leaves 12 for the names, the least before the compact texts step in. At 40 these
    // need 29, which leaves 9.
    EXPECT_EQ(HeaderLines(names, formats, compact, 50),
              (std::vector<std::string>{"door.wav      8-bit PCM, mono, 22050 Hz, 0:02.0",
                                        "kit~bell.wav  16-bit PCM, stereo, 44100 Hz, 0:03.0"}));
    EXPECT_EQ(HeaderLines(names, formats, compact, 40),
              (std::vector<std::string>{"door.wav   8-bit PCM 1ch 22050Hz 0:02.0",
                                        "ki~ll.wav  16-bit PCM 2ch 44100Hz 0:03.0"}))
        << "the compact texts before a name shorter than 12";
    for (std::size_t width = 1; width <= 70; ++width) {
        for (const std::string& line : HeaderLines(names, formats, compact, width))
            EXPECT_LE(Columns(line), width) << line;
    }
}

// The board never takes more than rows - 1 lines; what does not fit is
// summed up, playing sounds shown before ended ones, the notice last.
TEST(Status, TheBoardFitsTheTerminal) {
    std::vector<SoundStatus> sounds;
    for (int i = 0; i < 30; ++i) {
        sounds.push_back(Playing("sound-" + std::to_string(i) + ".wav"));
        // Every third sound, from the first on, has ended: 20 play and 10 do not.
        sounds.back().playing = i % 3 != 0;
    }
    const std::string notice = "Fading out; Ctrl-C again stops at once";
    // Ten rows give nine lines: seven sounds, the summary and the notice. 20 - 7 leaves the 13
    // still playing in the summary; without a notice an eighth sound fits and 12 remain.
    const std::vector<std::string> board = BoardLines(sounds, 40, 10, notice);
    ASSERT_EQ(board.size(), 9u);
    EXPECT_TRUE(board[0].starts_with("sound-1.wav ")) << board[0];
    EXPECT_NE(board[6].find("-0:01.8"), std::string::npos) << board[6];
    EXPECT_EQ(board[7], "and 13 more playing, 10 ended");
    EXPECT_EQ(board[8], "Fading out; Ctrl-C again stops at once");
    for (const std::string& line : board) EXPECT_LE(Columns(line), 40u) << line;

    EXPECT_EQ(BoardLines(sounds, 40, 10, "").size(), 9u);
    EXPECT_EQ(BoardLines(sounds, 40, 10, "")[8], "and 12 more playing, 10 ended");
    EXPECT_EQ(BoardLines({sounds.begin(), sounds.begin() + 3}, 40, 10, "").size(), 3u) << "no summary when all fit";
    EXPECT_EQ(BoardLines(sounds, 40, 2, ""), (std::vector<std::string>{"and 20 more playing, 10 ended"}));
    EXPECT_EQ(BoardLines(sounds, 40, 1, notice).size(), 1u) << "a terminal of one row still gets the notice";
}

// What the summary line calls the sounds beyond the room: a stopped one is
// not said to have ended.
TEST(Status, TheSummarySaysWhichWereStoppedAndWhichEnded) {
    struct Case {
        int playing, stopped, ended;
        const char* summary;
    };
    const Case cases[] = {
        {0, 0, 5, "and 4 more, ended"},
        {0, 5, 0, "and 4 more, stopped"},
        {0, 3, 2, "and 4 more, 2 stopped, 2 ended"},
        {3, 2, 0, "and 2 more playing, 2 stopped"},
        {2, 2, 1, "and 1 more playing, 2 stopped, 1 ended"},
    };
    for (const Case& c : cases) {
        std::vector<SoundStatus> sounds;
        // Playing first, then stopped, then ended: the first line shown is
        // the first of them, the rest summed up.
        for (int i = 0; i < c.playing + c.stopped + c.ended; ++i) {
            sounds.push_back(Playing("sound-" + std::to_string(i) + ".wav"));
            sounds.back().playing = i < c.playing;
            sounds.back().stopped = i >= c.playing && i < c.playing + c.stopped;
        }
        const std::vector<std::string> board = BoardLines(sounds, 80, 3, "");
        ASSERT_EQ(board.size(), 2u);
        EXPECT_EQ(board[1], c.summary);
    }
}

}  // namespace
}  // namespace zarnplay
