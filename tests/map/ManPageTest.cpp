#include "cli/CommandTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kestavo::map;

namespace {

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A roff line as the reader sees its words: no request name, font changes, quotes or escapes.
std::string plain(std::string line) {
    line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ ?)"), "");
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\\(\+-)"), "+/");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
    return std::regex_replace(line, std::regex("\""), "");
}

// Each command's text in the manual page: its synopsis lines and its entry under COMMANDS,
// each line as plain() leaves it.
std::map<std::string, std::string> commandTexts(const std::string& page,
                                                const std::set<std::string>& names) {
    std::map<std::string, std::string> texts;
    std::istringstream in(page);
    std::string line, section, current, previous;
    while (std::getline(in, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = plain(line);
            current.clear();
        } else if (section == "SYNOPSIS" && line.rfind(".B kestavo-map ", 0) == 0 &&
                   names.count(line.substr(15)) != 0) {
            current = line.substr(15);
        } else if (section == "SYNOPSIS" && line == ".br") {
            current.clear();
        } else if (section == "COMMANDS" && previous == ".TP" && line.rfind(".B ", 0) == 0 &&
                   names.count(line.substr(3)) != 0) {
            current = line.substr(3);
        }
        if (!current.empty()) {
            texts[current] += plain(line) + "\n";
        }
        previous = line;
    }
    return texts;
}

std::set<std::string> found(const std::string& text, const std::regex& pattern) {
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

} // namespace

// The manual page is written by hand, so it is held to the declarations: each command's
// synopsis and entry tell every option the command declares (by its short name where it has
// one, as the usage line does) and no option it lacks.
TEST(ManPage, TellsEveryOptionOfEveryCommandAndNoOther) {
    const std::string page = readFile(KESTAVO_MAP_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << KESTAVO_MAP_MAN_PAGE;
    const auto commands = makeCommands();
    std::set<std::string> names;
    for (const auto& command : commands) {
        names.insert(command->name());
    }
    const auto texts = commandTexts(page, names);
    const std::regex longOption(R"((?:^|[^-\w])--([a-z][a-z0-9-]*))");
    const std::regex shortOption(R"((?:^|[\s\[(])-([a-zA-Z])(?![\w-]))");
    for (const auto& command : commands) {
        SCOPED_TRACE(command->name());
        ASSERT_EQ(texts.count(command->name()), 1U) << "no synopsis or entry";
        const std::string& text = texts.at(command->name());
        const std::set<std::string> longs = found(text, longOption);
        const std::set<std::string> shorts = found(text, shortOption);
        std::set<std::string> declaredLongs, declaredShorts;
        for (const auto& option : command->options()) {
            declaredLongs.insert(option->name());
            const bool told = longs.count(option->name()) != 0 ||
                              (option->shortName() != 0 &&
                               shorts.count(std::string(1, option->shortName())) != 0);
            EXPECT_TRUE(told) << "--" << option->name() << " is not in:\n" << text;
            if (option->shortName() != 0) {
                declaredShorts.insert(std::string(1, option->shortName()));
            }
        }
        for (const auto& name : longs) {
            EXPECT_EQ(declaredLongs.count(name), 1U) << "--" << name << " is no option";
        }
        for (const auto& name : shorts) {
            EXPECT_EQ(declaredShorts.count(name), 1U) << "-" << name << " is no option";
        }
    }
}
