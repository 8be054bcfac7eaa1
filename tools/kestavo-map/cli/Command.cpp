/*
 * Keeps what a command declares about itself and uses it twice: to write the usage line and help
 * text, and to store and check the values of a parsed command line. Options, paragraphs and plain
 * arguments are collected in order of declaration, and that order decides both the layout of the
 * help and which fault is reported first. Rules between options name the other option by its long
 * name and are resolved only when the help is written or the values are checked.
 */
#include "cli/Command.h"

#include "cli/Errors.h"

#include <algorithm>
#include <stdexcept>

namespace kestavo::map {
namespace {

// Option lines: the label from column 8, the help from column 29, its further lines below it.
constexpr std::size_t labelIndent = 8;
constexpr std::size_t helpColumn = 29;
// Rules go after an option's help on its last line when they fit in this width, else below.
constexpr std::size_t lineWidth = 80;

std::string withoutLeadingNewline(const std::string& text) {
    return !text.empty() && text[0] == '\n' ? text.substr(1) : text;
}

// Pads the label so that the help starts at helpColumn, with at least two blanks between them. A
// 7-character label ends at 15 and gets 14 blanks; one of 20 ends at 28, so its help starts at 30
// instead of 29.
std::string optionLine(const std::string& label, const std::string& help) {
    std::string line = std::string(labelIndent, ' ') + label;
    line += std::string(std::max<std::size_t>(helpColumn, line.size() + 2) - line.size(), ' ');
    for (const char c : help) {
        line += c;
        if (c == '\n') {
            line += std::string(helpColumn, ' ');
        }
    }
    return line + "\n";
}

// help with "(rule, rule)" after it.
std::string withRules(const std::string& help, const std::vector<std::string>& rules) {
    if (rules.empty()) {
        return help;
    }
    std::string told = "(";
    for (const std::string& rule : rules) {
        // A size of 1 means that only the opening bracket is there, so no comma is needed yet.
        told += (told.size() == 1 ? "" : ", ") + rule;
    }
    told += ")";
    // Without a newline rfind gives npos, and npos + 1 wraps to 0, so the whole help counts as the
    // last line. With 20 characters of help and 13 of rules the sum is 29 + 20 + 1 + 13 = 63,
    // which fits in 80; the two together may take up to 50.
    const std::size_t lastLine = help.size() - (help.rfind('\n') + 1);
    return help + (helpColumn + lastLine + 1 + told.size() <= lineWidth ? " " : "\n") + told;
}

const char* kindPhrase(InputKind kind) {
    switch (kind) {
    case InputKind::Georeferenced:
        return "georeferenced only";
    case InputKind::Picture:
        return "pictures only";
    }
    // Reached only by a value that no case above names.
    return "";
}

} // namespace

Command::Command(const char* name, std::string help) : commandName(name), help(std::move(help)) {}

Option& Command::addOption(const char* name, char shortName, const char* help,
                           Option::Target target) {
    // Each option lives in its own allocation, so the returned reference stays valid when later
    // declarations make the vector grow.
    declared.push_back(std::make_unique<Option>(name, shortName, help, target));
    return *declared.back();
}

void Command::addText(const char* text) {
    // Records how many options exist so far, so the place of the call matters: after two options
    // the text goes before the third, after the last option it ends the help.
    paragraphs.push_back({declared.size(), withoutLeadingNewline(text)});
}

void Command::addArgument(const char* valueName, std::string& target) {
    // Only the address is kept, so the target has to live until storeValues has written to it.
    arguments.push_back({valueName, &target});
}

Option* Command::findOption(const std::string& arg) const {
    for (const auto& option : declared) {
        // Names must match in full; abbreviations are not found. The braces build the
        // two-character string "-o"; with parentheses the same values would mean a count and a
        // fill character.
        if (arg == "--" + option->name() ||
            (option->shortName() != 0 && arg == std::string{'-', option->shortName()})) {
            return option.get();
        }
    }
    return nullptr;
}

const Option& Command::option(const std::string& name) const {
    for (const auto& option : declared) {
        if (option->name() == name) {
            return *option;
        }
    }
    // Not a UsageError, because the user cannot cause it: the name comes from the code, not from
    // the command line.
    throw std::logic_error(commandName + " declares no option --" + name);
}

const Option* Command::givenNotFor(InputKind kind) const {
    for (const auto& option : declared) {
        // An option without an input kind fits every input and is passed over.
        if (option->given() && option->inputKind() && *option->inputKind() != kind) {
            return option.get();
        }
    }
    return nullptr;
}

// A conflict is declared on one option but told at both, so the others are searched for this
// option's name too. If both declare it, the phrase comes out twice, and helpText drops the
// repeat. Looking names up through option() makes a misspelt rule fail as soon as the help is
// written.
std::vector<std::string> Command::rulePhrases(const Option& option) const {
    std::vector<std::string> phrases;
    for (const std::string& other : option.conflicts()) {
        phrases.push_back("not with --" + this->option(other).name());
    }
    for (const auto& other : declared) {
        const std::vector<std::string>& theirs = other->conflicts();
        if (std::find(theirs.begin(), theirs.end(), option.name()) != theirs.end()) {
            phrases.push_back("not with --" + other->name());
        }
    }
    if (!option.needed().empty()) {
        phrases.push_back("needs --" + this->option(option.needed()).name());
    }
    if (!option.belowWhich().empty()) {
        phrases.push_back("--" + option.name() + " below --" +
                          this->option(option.belowWhich()).name());
    }
    if (option.inputKind()) {
        phrases.emplace_back(kindPhrase(*option.inputKind()));
    }
    return phrases;
}

std::string Command::synopsis() const {
    std::string text;
    bool more = false;
    const auto add = [&text](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
    for (const auto& option : declared) {
        // An option with a help line, or one that shares the line before it, is told there and
        // only counts towards "[options]" here.
        if (!option->help().empty() || option->joinsPreviousLine()) {
            more = true;
        } else if (option->isRequired()) {
            add(option->label(true));
            if (option->repeatable()) {
                // A repeatable option X reads "X [X...]": one is required, more are allowed.
                add("[" + option->label(true) + "...]");
            }
        } else {
            add("[" + option->label(true) + "]");
        }
    }
    if (more) {
        add("[options]");
    }
    for (const Argument& argument : arguments) {
        add(argument.valueName);
    }
    return text;
}

// Holds one option line back in label, lineHelp and rules until it is clear that no further option
// joins it. With options A, B joining A, and C, the first pass starts the line, the second makes
// it "A, B", the third prints it and starts C, and the extra fourth prints C.
std::string Command::helpText() const {
    std::string text = withoutLeadingNewline(help);
    auto paragraph = paragraphs.begin();
    std::string label;
    std::string lineHelp;
    std::vector<std::string> rules;
    // Runs one step past the last option, to print the line still held back and the paragraphs
    // declared after all options.
    for (std::size_t i = 0; i <= declared.size(); ++i) {
        const Option* option = i < declared.size() ? declared[i].get() : nullptr;
        if (!label.empty() && (option == nullptr || !option->joinsPreviousLine())) {
            text += optionLine(label, withRules(lineHelp, rules));
            label.clear();
            rules.clear();
        }
        // One forward pass is enough: the recorded indexes never decrease, because options are
        // only ever added. The held line is printed first, so a paragraph follows the options
        // declared before it.
        for (; paragraph != paragraphs.end() && paragraph->before == i; ++paragraph) {
            text += paragraph->text;
        }
        if (option == nullptr) {
            break;
        }
        if (option->joinsPreviousLine()) {
            label += ", " + option->label(false);
        } else if (!option->help().empty()) {
            label = option->label(false);
            lineHelp = option->help();
        } else {
            continue; // told on the usage line, which has no room for rules
        }
        // Options sharing a line often share their rules too.
        for (const std::string& rule : rulePhrases(*option)) {
            if (std::find(rules.begin(), rules.end(), rule) == rules.end()) {
                rules.push_back(rule);
            }
        }
    }
    return text;
}

// All values are stored before any rule is checked, because a rule may compare with an option
// declared later.
void Command::storeValues(const std::vector<std::string>& plainArguments) const {
    for (const auto& option : declared) {
        option->store(commandName);
    }
    for (const auto& option : declared) {
        checkRules(*option);
    }
    // The parser has already matched the number of arguments; the double bound keeps both vectors
    // within range for any other caller.
    for (std::size_t i = 0; i < arguments.size() && i < plainArguments.size(); ++i) {
        *arguments[i].target = plainArguments[i];
    }
}

void Command::checkRules(const Option& option) const {
    // Every name is looked up, given or not, so that a misspelt rule fails on any command line.
    for (const std::string& name : option.conflicts()) {
        if (this->option(name).given() && option.given()) {
            throw UsageError(commandName + ": give --" + option.name() + " or --" + name +
                             ", not both");
        }
    }
    if (!option.needed().empty() && !this->option(option.needed()).given() && option.given()) {
        throw UsageError(commandName + ": --" + option.name() + " needs --" + option.needed());
    }
    // Equal numbers are refused too: 500 is not below 500. Unlike the two rules above, this one
    // does not ask whether either option was given.
    if (!option.belowWhich().empty() &&
        !(option.number() < this->option(option.belowWhich()).number())) {
        throw UsageError(commandName + ": --" + option.name() + " must be below --" +
                         option.belowWhich());
    }
}

} // namespace kestavo::map
