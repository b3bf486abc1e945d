/*
 * Checks how ParseOptions turns a command line into Options or an error text. The accepting tests
 * expect an empty error and then read the fields; the refusing one looks for a part of the
 * message. Range limits are tested from both sides, in RangeEdgesAreAccepted and in
 * RefusesWhatCannotBeMeant, so a changed limit needs a change in both.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarnplay {
namespace {

TEST(Options, TakesEveryOptionInBothSpellings) {
    // Values come after an equals sign or as the next argument, and a next argument such as -10000
    // is a value even though it starts with a dash. After -- everything is a file, so --b.wav is
    // not an unknown option.
    const ParseResult parsed = ParseOptions({"--loop", "--seconds", "2.5", "--volume=-600", "--pan", "-10000",
                                             "--frequency", "22050", "--fade=0", "--memory", "--output",
                                             "wav:out.wav", "a.wav", "--", "--b.wav"});
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_TRUE(o.loop);
    EXPECT_FALSE(o.quiet || o.sequence);
    EXPECT_TRUE(o.memory);
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.volume, -600);
    EXPECT_EQ(o.pan, -10000);
    EXPECT_EQ(o.frequency, 22050u);
    EXPECT_EQ(o.fade_ms, 0);
    EXPECT_EQ(o.output, "wav:out.wav");
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.wav", "--b.wav"}));
}

TEST(Options, ShortFormsAndStandardInput) {
    const ParseResult parsed =
        ParseOptions({"-l", "-v", "-600", "-q", "-o", "null", "--sequence", "a.wav", "-", "b.wav"});
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_TRUE(o.loop);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.sequence);
    EXPECT_EQ(o.volume, -600);
    EXPECT_EQ(o.output, "null");
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.wav", "-", "b.wav"}));
}

TEST(Options, DefaultsLeaveTheSoundAsItIs) {
    const ParseResult parsed = ParseOptions({"a.wav"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_FALSE(parsed.options.loop);
    // Without a request these stay unset, which is not the same as a value of 0 given by the user.
    EXPECT_FALSE(parsed.options.volume || parsed.options.pan || parsed.options.frequency || parsed.options.output);
    // The fade has a default of its own; --fade=0 turns it into 0.
    EXPECT_EQ(parsed.options.fade_ms, 200);
}

TEST(Options, RangeEdgesAreAccepted) {
    // Frequency 0 is accepted although 1 to 99 lie below the lowest rate, 100. The names alsa and
    // pulse may stand alone or with a device after the colon.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--volume", "-10000"}, {"--volume", "0"}, {"--pan", "10000"},
          {"--frequency", "0"}, {"--frequency", "100"}, {"--frequency", "200000"}, {"--fade", "65535"},
          {"--output", "alsa"}, {"--output", "alsa:hw:0"}, {"--output", "null"}, {"--output", "pulse"},
          {"--output", "pulse:out"}, {"-o", "wav-float:out.wav"}}) {
        std::vector<std::string> line = args;
        // Without a file the parser would report that instead of accepting the option.
        line.push_back("a.wav");
        EXPECT_EQ(ParseOptions(line).error, "") << args[0] << " " << args[1];
    }
}

TEST(Options, RefusesWhatCannotBeMeant) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Among the less plain cases: a flag takes no value, so --loop=1 is unknown; a number must be
    // the whole argument, so -6dB fails; nan is no length of time; a colon with nothing after it
    // is refused even for pulse, which is fine without one. A second - is refused after -- too,
    // because it still means standard input there.
    const Case cases[] = {
        {{}, "no FILE"},
        {{"--loud", "a.wav"}, "unknown option '--loud'"},
        {{"--loop=1", "a.wav"}, "unknown option"},
        {{"a.wav", "--volume"}, "--volume needs a value"},
        {{"--volume", "1", "a.wav"}, "--volume must be"},
        {{"--volume", "-10001", "a.wav"}, "--volume must be"},
        {{"--volume", "-6dB", "a.wav"}, "--volume must be"},
        {{"--pan", "10001", "a.wav"}, "--pan must be"},
        {{"--frequency", "99", "a.wav"}, "--frequency must be"},
        {{"--frequency", "200001", "a.wav"}, "--frequency must be"},
        {{"--fade", "65536", "a.wav"}, "--fade must be"},
        {{"--fade", "-1", "a.wav"}, "--fade must be"},
        {{"--seconds", "0", "a.wav"}, "--seconds must be"},
        {{"--seconds", "nan", "a.wav"}, "--seconds must be"},
        {{"--output", "wav:", "a.wav"}, "--output must be"},
        {{"--output", "jack", "a.wav"}, "--output must be"},
        {{"-o", "pulse:", "a.wav"}, "--output must be"},
        {{"-o", "wav-float:", "a.wav"}, "--output must be"},
        {{"-v", "1", "a.wav"}, "--volume must be"},
        {{"-x", "a.wav"}, "unknown option '-x'"},
        {{"-", "a.wav", "-"}, "- (standard input) may be given only once"},
        {{"-", "--", "-"}, "- (standard input) may be given only once"},
    };
    for (const Case& c : cases) {
        const std::string error = ParseOptions(c.args).error;
        EXPECT_NE(error.find(c.error), std::string::npos) << "got '" << error << "', wanted '" << c.error << "'";
    }
}

TEST(Options, HelpAndVersionNeedNoFile) {
    EXPECT_TRUE(ParseOptions({"--help"}).options.help);
    EXPECT_TRUE(ParseOptions({"-h"}).options.help);
    EXPECT_TRUE(ParseOptions({"--version"}).options.version);
    // An empty file list is an error otherwise, as the first case of the refusals shows.
    EXPECT_EQ(ParseOptions({"--version"}).error, "");
}

}  // namespace
}  // namespace zarnplay
