// --help, docs/options.md and the manual page built from it tell the same
// story: the same options with the same arguments and figures, the same
// outputs, the variables --help names, and a page that groff reads without
// a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "decoding/sound_decoder.h"
#include "options.h"

namespace zarnplay {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The rows of the table under "## `heading`" of docs/options.md: first
// column (its backticks left out) to second.
std::map<std::string, std::string> Table(const std::string& doc, const std::string& heading) {
    std::map<std::string, std::string> rows;
    bool inside = false;
    bool named = false;  // the row naming the columns has passed
    for (const std::string& line : Lines(doc)) {
        if (line.starts_with("## ")) {
            inside = line == "## " + heading;
            continue;
        }
        if (!inside || !line.starts_with("|") || line.starts_with("|---")) continue;
        if (!named) {
            named = true;
            continue;
        }
        const std::size_t middle = line.find(" | ");
        std::string tag = line.substr(2, middle - 2);
        std::string meaning = line.substr(middle + 3, line.size() - middle - 5);
        tag.erase(std::remove(tag.begin(), tag.end(), '`'), tag.end());
        rows[tag] = meaning;
    }
    EXPECT_FALSE(rows.empty()) << "no table under ## " << heading;
    return rows;
}

// --help's options, as "-l, --loop" or "--seconds N", each with its text
// (continuation lines included).
std::map<std::string, std::string> HelpOptions(const std::string& help) {
    std::map<std::string, std::string> options;
    const std::regex option(R"(^  (-\w, )?    ?(--[\w-]+( [A-Z]+)?) +(.*)$)");
    const std::regex short_option(R"(^  (-\w), (--[\w-]+( [A-Z]+)?) +(.*)$)");
    std::string last;
    for (const std::string& line : Lines(help)) {
        std::smatch m;
        if (std::regex_match(line, m, short_option)) {
            last = m[1].str() + ", " + m[2].str();
            options[last] = m[4];
        } else if (std::regex_match(line, m, option)) {
            last = m[2];
            options[last] = m[4];
        } else if (!last.empty() && line.starts_with(std::string(22, ' '))) {
            options[last] += " " + line.substr(22);
        } else {
            last.clear();
        }
    }
    return options;
}

std::set<std::string> Figures(const std::string& text) {
    std::set<std::string> figures;
    const std::regex figure(R"(-?\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), figure); it != std::sregex_iterator(); ++it)
        figures.insert(it->str());
    return figures;
}

// The manual page's text with its markup taken out.
std::string PlainPage(std::string page) {
    for (const char* markup : {"\\fB", "\\fI", "\\fR", "\\&"}) {
        for (std::size_t at; (at = page.find(markup)) != std::string::npos;) page.erase(at, 3 - (markup[1] == '&'));
    }
    for (std::size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
    for (std::size_t at; (at = page.find("\\e")) != std::string::npos;) page.replace(at, 2, "\\");
    return page;
}

TEST(ManualPage, HelpAndTheOptionsPageNameTheSameOptionsWithTheSameFigures) {
    const std::string doc = ReadText(ZARNDSND_OPTIONS_DOC);
    const std::map<std::string, std::string> documented = Table(doc, "zarnplay's options");
    const std::map<std::string, std::string> help = HelpOptions(kUsage);
    std::set<std::string> documented_names, help_names;
    for (const auto& [name, text] : documented) documented_names.insert(name);
    for (const auto& [name, text] : help) help_names.insert(name);
    EXPECT_EQ(help_names, documented_names);
    for (const auto& [name, text] : help) {
        if (!documented.count(name)) continue;
        for (const std::string& figure : Figures(text))
            EXPECT_TRUE(Figures(documented.at(name)).count(figure)) << name << ": " << figure << " in --help only";
    }
    // Every option --help names is one the parser takes.
    for (const std::string& name : help_names) {
        const std::string flag = name.substr(name.find("--")).substr(0, name.substr(name.find("--")).find(' '));
        EXPECT_EQ(ParseOptions({flag}).error.find("unknown option"), std::string::npos) << flag;
    }
}

TEST(ManualPage, HelpAndTheOptionsPageNameEveryOutputAndTheDefault) {
    const std::string doc = ReadText(ZARNDSND_OPTIONS_DOC);
    std::set<std::string> documented;
    for (const auto& [name, text] : Table(doc, "Outputs")) documented.insert(name);
    const std::set<std::string> expected = {"pulse", "pulse:SINK", "alsa", "alsa:NAME",
                                            "null",  "wav:PATH",   "wav-float:PATH"};
    EXPECT_EQ(documented, expected);
    const std::string output = HelpOptions(kUsage).at("-o, --output OUT");
    for (const std::string& name : expected) {
        EXPECT_NE(output.find(name), std::string::npos) << name << " is not in --help";
        EXPECT_TRUE(IsOutputSpec(name == "pulse" || name == "alsa" || name == "null" ? name : name.substr(0, name.find(':')) + ":x"))
            << name << " is not taken by --output";
    }
    EXPECT_NE(output.find("pulse where a sound server answers, else alsa, else null"), std::string::npos) << output;
    EXPECT_NE(doc.find("`pulse` where a sound server answers (waiting\nat most two seconds for it), else `alsa`"),
              std::string::npos)
        << "the default, in the library's order";
}

TEST(ManualPage, TheVariablesHelpNamesAreDocumented) {
    const std::map<std::string, std::string> variables = Table(ReadText(ZARNDSND_OPTIONS_DOC), "Environment variables");
    const std::string help = std::string(kUsage) + DecoderNote();
    const std::regex variable(R"(ZARNDSND_\w+)");
    int named = 0;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), variable); it != std::sregex_iterator(); ++it, ++named)
        EXPECT_TRUE(variables.count(it->str())) << it->str();
    EXPECT_GE(named, 2) << "ZARNDSND_OUTPUT and ZARNDSND_LOG";
    EXPECT_TRUE(variables.count("ZARNDSND_OUTPUT") && variables.count("ZARNDSND_LOG"));
}

// Every row of every table, and the paragraphs of what zarnplay plays, stand
// in the page as built.
TEST(ManualPage, IsMadeFromTheOptionsPage) {
    const std::string doc = ReadText(ZARNDSND_OPTIONS_DOC);
    const std::string page = ReadText(ZARNPLAY_MANUAL);
    const std::string plain = PlainPage(page);
    for (const char* heading : {"zarnplay's options", "Outputs", "Environment variables"}) {
        for (auto [name, text] : Table(doc, heading)) {
            text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
            EXPECT_NE(plain.find(".TP\n" + name + "\n" + text + "\n"), std::string::npos) << name;
        }
    }
    for (const char* words : {"libsndfile", "placeholder size", "ZARNDSND_LOG", "wav-float:PATH", "pulse:SINK"})
        EXPECT_NE(plain.find(words), std::string::npos) << words;
    EXPECT_EQ(page.find('@'), std::string::npos) << "a section left unfilled";
    EXPECT_EQ(page.find('`'), std::string::npos) << "markdown left in the page";
}

TEST(ManualPage, GroffReadsItWithoutAWarning) {
    if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs groff";
    const std::string command = std::string("groff -man -ww -z ") + ZARNPLAY_MANUAL + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace zarnplay
