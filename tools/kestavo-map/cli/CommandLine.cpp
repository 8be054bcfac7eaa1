/*
 * Splits the arguments in one pass from left to right: first the command's name, then its options
 * and plain arguments. Values are handed to the command's own Option objects and not returned in
 * the CommandLine, so a second parse over the same commands would meet options that already count
 * as given. The first fault met is thrown as a UsageError.
 */
#include "cli/CommandLine.h"

#include "cli/Command.h"
#include "cli/Errors.h"

namespace kestavo::map {

CommandLine parseCommandLine(const std::vector<std::unique_ptr<Command>>& commands,
                             const std::vector<std::string>& args) {
    CommandLine line;
    Command* command = nullptr;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Found anywhere before "--", unless it was taken as an option's value. Parsing goes on
        // afterwards, so a later fault is still reported instead of the help.
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            line.help = true;
            continue;
        }
        if (command == nullptr) {
            for (const auto& candidate : commands) {
                if (arg == candidate->name()) {
                    command = candidate.get();
                }
            }
            if (command == nullptr) {
                // An empty argument has '\0' as arg[0], so it is reported as an unknown command.
                throw UsageError(arg[0] == '-' ? "unknown option " + arg + " (give a command first)"
                                               : "unknown command '" + arg + "'");
            }
            line.command = command;
            continue;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is too short to be an option and counts as a plain argument.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (line.arguments.size() == command->argumentCount()) {
                throw UsageError(command->name() + ": unexpected argument '" + arg + "'");
            }
            line.arguments.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const auto equals = arg.find('=');
        // Only long names take this form: "--size=512" becomes "--size" and "512", while "-o=x" is
        // looked up whole and not found. The first equals sign splits, so the value may contain
        // more of them.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            hasValue = true;
        }
        Option* option = command->findOption(arg);
        if (option == nullptr) {
            throw UsageError(command->name() + ": unknown option " + arg);
        }
        if (option->flag()) {
            if (hasValue) {
                throw UsageError(command->name() + ": --" + option->name() + " takes no value");
            }
        } else if (!hasValue) {
            if (i + 1 >= args.size()) {
                throw UsageError(command->name() + ": " + arg + " needs a value");
            }
            // Taken as it stands, even with a leading dash, so "--min -500" works. The index moves
            // on so that the value is not read again as an argument.
            value = args[++i];
        }
        if (option->given() && !option->repeatable()) {
            throw UsageError(command->name() + ": --" + option->name() + " is given twice");
        }
        option->give(value);
    }
    // With help asked for, missing file names do not matter.
    if (command != nullptr && !line.help && line.arguments.size() < command->argumentCount()) {
        throw UsageError(command->name() + ": a file name is required");
    }
    return line;
}

} // namespace kestavo::map
