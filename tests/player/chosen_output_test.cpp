#include "chosen_output.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zarnplay {
namespace {

// The device opened through a stand-in for the library, which opens only
// the outputs in `opens`; what was tried, in order.
struct Attempts {
    std::set<std::string> opens;
    std::vector<std::string> tried;
    bool operator()(const std::string& output) {
        tried.push_back(output);
        return opens.count(output) != 0;
    }
};

TEST(ChosenOutput, UnsetTriesTheDefaultsInTheLibrarysOrder) {
    struct Case {
        std::set<std::string> opens;
        std::vector<std::string> tried;
        std::string chosen;
    };
    const Case cases[] = {
        {{"pulse", "alsa", "null"}, {"pulse"}, "pulse"},
        {{"alsa", "null"}, {"pulse", "alsa"}, "alsa"},
        {{"null"}, {"pulse", "alsa", "null"}, "null"},
        {{}, {"pulse", "alsa", "null"}, ""},
    };
    for (const Case& c : cases) {
        Attempts attempts{c.opens, {}};
        const ChosenOutput output = ChooseOutput(nullptr, std::ref(attempts));
        EXPECT_EQ(attempts.tried, c.tried);
        EXPECT_EQ(output.name, c.chosen);
        EXPECT_TRUE(output.by_default);
        EXPECT_EQ(HeardNowhere(output), c.chosen == "null");
    }
}

TEST(ChosenOutput, ASetValueIsTheOnlyOneTried) {
    for (const char* set : {"null", "wav:out.wav", "no-such-output"}) {
        Attempts attempts{{"null", "wav:out.wav", "pulse"}, {}};
        const ChosenOutput output = ChooseOutput(set, std::ref(attempts));
        EXPECT_EQ(attempts.tried, std::vector<std::string>{set});
        EXPECT_EQ(output.name, std::string(set) == "no-such-output" ? "" : set);
        EXPECT_FALSE(output.by_default);
        EXPECT_FALSE(HeardNowhere(output)) << "the null output asked for is not a surprise";
    }
}

TEST(ChosenOutput, TheLineSaysWhenTheDefaultChose) {
    EXPECT_EQ(OutputLine({"pulse", true}), "Output: pulse (chosen by default)");
    EXPECT_EQ(OutputLine({"wav:out.wav", false}), "Output: wav:out.wav");
}

}  // namespace
}  // namespace zarnplay
