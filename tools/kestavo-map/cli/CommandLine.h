#pragma once

#include <map>
#include <string>
#include <vector>

namespace kestavo::map {

struct Command;

// The command line split into a command, its options (by long name) and plain arguments.
// Only the syntax is checked here: known command, known options, each given once, with a
// value (-i of import may be repeated). Values are checked by the command that uses them.
struct CommandLine {
    std::string command;            // empty when no command was named (e.g. a bare --help)
    const Command* entry = nullptr; // the named command's table entry
    std::map<std::string, std::string> options;               // the first value of each option
    std::map<std::string, std::vector<std::string>> repeated; // every value of a repeatable one
    std::vector<std::string> positionals;
    bool help = false;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The option's value, or a UsageError saying it is missing.
    const std::string& required(const std::string& name) const;
    // Every value of a repeatable option, or a UsageError saying it is missing.
    std::vector<std::string> requiredAll(const std::string& name) const;
};

// Reads args against the names and options of these commands.
CommandLine parseCommandLine(const std::vector<const Command*>& commands,
                             const std::vector<std::string>& args);

} // namespace kestavo::map
