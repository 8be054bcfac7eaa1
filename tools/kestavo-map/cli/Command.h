#pragma once

#include "cli/CommandLine.h"

#include <cstddef>
#include <vector>

namespace kestavo::map {

// One option of a command.
struct Option {
    const char* name;        // given as --name
    char shortName;          // given as -x; 0 when there is none
    bool flag = false;       // takes no value
    bool repeatable = false; // may be given several times
};

// Everything about one command: what the parser accepts, what --help says and what runs.
// Each command's file defines its entry; cli/CommandTable.cpp lists them.
struct Command {
    const char* name;
    // The usage line after "kestavo-map NAME ".
    const char* synopsis;
    // The lines --help prints under the usage line, indented as printed. A leading newline is
    // dropped, so the text can start on the line after R"(.
    const char* help;
    std::vector<Option> options;
    // Plain arguments (file names), all required.
    std::size_t positionals;
    // Returns the exit status; errors are thrown as MapError / UsageError.
    int (*run)(const CommandLine& line);
};

} // namespace kestavo::map
