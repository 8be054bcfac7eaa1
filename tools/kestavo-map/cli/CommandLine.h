#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kestavo::map {

class Command;

// The command line split into a command, its options and plain arguments. Only the syntax is
// checked here: known command, known options, each given once (unless it may be repeated), with
// a value when it takes one. The options keep what they were given; the command checks and
// stores the values (Command::storeValues).
struct CommandLine {
    Command* command = nullptr; // null when no command was named (e.g. a bare --help)
    std::vector<std::string> arguments;
    bool help = false;
};

// Reads args against the names and options of these commands.
CommandLine parseCommandLine(const std::vector<std::unique_ptr<Command>>& commands,
                             const std::vector<std::string>& args);

} // namespace kestavo::map
