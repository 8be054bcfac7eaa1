#include "cli/CommandLine.h"

#include "cli/Command.h"
#include "cli/Errors.h"

namespace kestavo::map {
namespace {

const Option* findOption(const Command& command, const std::string& arg) {
    for (const Option& option : command.options) {
        if (arg == std::string("--") + option.name ||
            (option.shortName != 0 && arg == std::string{'-', option.shortName})) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace

const std::string& CommandLine::required(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) {
        throw UsageError(command + ": --" + name + " is required");
    }
    return it->second;
}

std::vector<std::string> CommandLine::requiredAll(const std::string& name) const {
    required(name);
    const auto it = repeated.find(name);
    return it != repeated.end() ? it->second : std::vector<std::string>{options.at(name)};
}

CommandLine parseCommandLine(const std::vector<const Command*>& commands,
                             const std::vector<std::string>& args) {
    CommandLine line;
    const Command* info = nullptr;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            line.help = true;
            continue;
        }
        if (info == nullptr) {
            for (const Command* candidate : commands) {
                if (arg == candidate->name) {
                    info = candidate;
                }
            }
            if (info == nullptr) {
                throw UsageError(arg[0] == '-' ? "unknown option " + arg + " (give a command first)"
                                               : "unknown command '" + arg + "'");
            }
            line.command = arg;
            line.entry = info;
            continue;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (line.positionals.size() == info->positionals) {
                throw UsageError(line.command + ": unexpected argument '" + arg + "'");
            }
            line.positionals.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const auto equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            hasValue = true;
        }
        const Option* option = findOption(*info, arg);
        if (option == nullptr) {
            throw UsageError(line.command + ": unknown option " + arg);
        }
        if (option->flag) {
            if (hasValue) {
                throw UsageError(line.command + ": --" + option->name + " takes no value");
            }
        } else if (!hasValue) {
            if (i + 1 >= args.size()) {
                throw UsageError(line.command + ": " + arg + " needs a value");
            }
            value = args[++i];
        }
        if (option->repeatable) {
            line.repeated[option->name].push_back(value);
        }
        if (!line.options.emplace(option->name, value).second && !option->repeatable) {
            throw UsageError(line.command + ": --" + option->name + " is given twice");
        }
    }
    if (info != nullptr && !line.help && line.positionals.size() < info->positionals) {
        throw UsageError(line.command + ": a file name is required");
    }
    return line;
}

} // namespace kestavo::map
