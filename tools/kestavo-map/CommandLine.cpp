/*
 * Parses the arguments into a CommandLine, guided by a table of what each command accepts. The
 * first argument that is not a help option must name a command; its table entry then decides which
 * options are known, which take a value and how many file names may follow. Options are stored
 * under their long names as unconverted text, so ranges and required options are left to the
 * commands. A broken rule throws UsageError.
 */
#include "CommandLine.h"

#include "Errors.h"

namespace kestavo::map {
namespace {

// One option a command accepts. The long name is written without its dashes and is also the key in
// CommandLine::options.
struct OptionInfo {
    const char* name;
    char shortName;    // 0 when there is none
    bool flag = false; // takes no value
};

// One command's grammar; positionals is an exact count, since extra names are refused during
// parsing and missing ones after it.
struct CommandInfo {
    const char* name;
    std::vector<OptionInfo> options;
    std::size_t positionals;
};

const std::vector<CommandInfo>& commands() {
    // Static, so the pointers the parser keeps into the table stay valid for the whole run.
    static const std::vector<CommandInfo> table = {
        {"generate", {{"output", 'o'}, {"parents", 0, true}, {"seed", 0}, {"size", 0}}, 0},
        {"import",
         {{"input", 'i'},
          {"output", 'o'},
          {"size", 0},
          {"parents", 0, true},
          {"min", 0},
          {"max", 0},
          {"centre", 0},
          {"centre-xy", 0},
          {"vertical-scale", 0},
          {"keep-heights", 0, true}},
         0},
        {"preview", {{"input", 'i'}, {"output", 'o'}, {"parents", 0, true}, {"width", 0}}, 0},
        {"inspect", {}, 1},
    };
    return table;
}

const OptionInfo* findOption(const CommandInfo& command, const std::string& arg) {
    for (const OptionInfo& option : command.options) {
        // Whole-word matches only: "-o" and "--output" find the same entry, while "--out" and
        // "-oFILE" find none.
        if (arg == std::string("--") + option.name ||
            (option.shortName != 0 && arg == std::string{'-', option.shortName})) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace

// Also used to fetch an optional value once it is known to be present. The reference points into
// options, so the CommandLine must outlive it.
const std::string& CommandLine::required(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) {
        throw UsageError(command + ": --" + name + " is required");
    }
    return it->second;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    const CommandInfo* info = nullptr;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Tested before the command lookup, so help works with no command. A "--help" that follows
        // an option needing a value is taken as that value and never gets here.
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            line.help = true;
            continue;
        }
        if (info == nullptr) {
            for (const CommandInfo& candidate : commands()) {
                if (arg == candidate.name) {
                    info = &candidate;
                }
            }
            if (info == nullptr) {
                throw UsageError(arg[0] == '-' ? "unknown option " + arg + " (give a command first)"
                                               : "unknown command '" + arg + "'");
            }
            line.command = arg;
            continue;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" and an empty argument count as file names, as does everything after "--",
        // which lets a name begin with a dash.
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
        // "--size=513" splits into "--size" and "513" at the first equals sign, so a value may
        // hold more of them. Short options are not split.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            hasValue = true;
        }
        const OptionInfo* option = findOption(*info, arg);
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
            // The next argument is taken whatever it looks like, so "--min -500" works; advancing
            // i keeps it from being parsed again.
            value = args[++i];
        }
        // Both spellings share one key, so "-o a --output b" is caught as a repeat. A flag is
        // stored with an empty value.
        if (!line.options.emplace(option->name, value).second) {
            throw UsageError(line.command + ": --" + option->name + " is given twice");
        }
    }
    if (info != nullptr && !line.help && line.positionals.size() < info->positionals) {
        throw UsageError(line.command + ": a file name is required");
    }
    return line;
}

} // namespace kestavo::map
