#pragma once

#include "cli/Option.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kestavo::map {

// One command of the tool. Its constructor declares each option once, with the member its value
// goes to; the parser, --help and run() all read that declaration. Each command's file defines
// one, and cli/CommandTable.cpp lists them.
class Command {
public:
    // help: the lines --help prints under the usage line, indented as printed. A leading newline
    // is dropped, so the text can start on the line after R"(.
    Command(const char* name, std::string help);
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Options in the order --help tells them and their values are checked: the first fault found
    // is the one reported.
    Option& addOption(const char* name, char shortName, const char* help, Option::Target target);
    // A paragraph of --help printed before the next option's line.
    void addText(const char* text);
    // A plain argument (a file name), required; valueName is how the usage line calls it.
    void addArgument(const char* valueName, std::string& target);

    const std::string& name() const { return commandName; }
    const std::vector<std::unique_ptr<Option>>& options() const { return declared; }
    std::size_t argumentCount() const { return arguments.size(); }
    Option* findOption(const std::string& arg) const;
    // The option of this long name; a name no option has is a fault of the declarations.
    const Option& option(const std::string& name) const;
    bool given(const std::string& name) const { return option(name).given(); }
    // The first option given, in declaration order, that is for another kind of input than this.
    const Option* givenNotFor(InputKind kind) const;

    // The usage line after "kestavo-map NAME ": the options without a help line of their own,
    // "[options]" for those with one, and the plain arguments.
    std::string synopsis() const;
    // The help text, then each option's line, ending in its rules "(not with --centre-xy)", and
    // the paragraphs between them.
    std::string helpText() const;

    // Stores the parsed values in their targets, in declaration order, then checks the rules
    // between options in that order; a UsageError for the first value that is wrong or missing,
    // else for the first rule broken.
    void storeValues(const std::vector<std::string>& plainArguments) const;
    // Returns the exit status; errors are thrown as MapError / UsageError.
    virtual int run() = 0;

private:
    // What --help tells of the option's rules: "not with --centre-xy", "needs --srs".
    std::vector<std::string> rulePhrases(const Option& option) const;
    void checkRules(const Option& option) const;

    struct Paragraph {
        std::size_t before; // index of the option it comes before
        std::string text;
    };
    struct Argument {
        std::string valueName;
        std::string* target;
    };

    std::string commandName;
    std::string help;
    std::vector<std::unique_ptr<Option>> declared;
    std::vector<Paragraph> paragraphs;
    std::vector<Argument> arguments;
};

} // namespace kestavo::map
