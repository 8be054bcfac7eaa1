/*
 * Runs the tool from a table of Command objects: they are built afresh, the parser marks what
 * their options were given, and the chosen one stores its values and runs. The help text is put
 * together from the same objects, so it follows their declarations. Exceptions from any of these
 * steps become one line on stderr and an exit status.
 */
#include "cli/Cli.h"

#include "cli/CommandLine.h"
#include "cli/CommandTable.h"
#include "cli/CommonOptions.h"
#include "cli/Errors.h"
#include "cli/Numbers.h"
#include "cli/SystemHelp.h"
#include "heightfile/Format.h"
#include "heightmap/InterruptCleanup.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace kestavo::map {
namespace {

// The numbers are taken from the height file format's constants, so the help follows when these
// change.
std::string intro() {
    const std::string width = formatNumber(heightfile::landscapeWidth);
    return "kestavo-map: makes and checks Kestavo height maps (dat.raw)\n"
           "\n"
           "A height map is N x N little-endian 32-bit floats, row after row, no header.\n"
           "The game stretches any N over its " +
           width +
           "-unit landscape, so neighbouring samples\n"
           "are " +
           width + " / (N - 1) units apart: " +
           formatNumber(heightfile::sampleSpacing(heightfile::defaultSide)) +
           " for the default N = " + formatNumber(heightfile::defaultSide) + ".\n\nusage:\n";
}

// Which commands take --parents, as "generate, import, preview".
std::string commandsWithParents(const std::vector<std::unique_ptr<Command>>& commands) {
    std::string names;
    for (const auto& command : commands) {
        for (const auto& option : command->options()) {
            // The option is compared by its text with the shared constant, so a command is listed
            // here only if it declares the option under that very name.
            if (option->name() == parentsOptionName) {
                names += (names.empty() ? "" : ", ") + command->name();
            }
        }
    }
    return names;
}

std::string closing(const std::vector<std::unique_ptr<Command>>& commands) {
    return R"(  kestavo-map --help

Options also take the form --name=value. Output files are replaced only once
they are complete. --parents ()" +
           commandsWithParents(commands) + R"() makes the missing
folders of the output's path first)" +
           systemHelp();
}

std::string usage(const std::vector<std::unique_ptr<Command>>& commands) {
    std::string text = intro();
    for (const auto& command : commands) {
        const std::string synopsis = command->synopsis();
        // The space goes in only with a synopsis, so a command without one leaves no trailing
        // blank.
        text += "  kestavo-map " + command->name() + (synopsis.empty() ? "" : " " + synopsis) +
                "\n" + command->helpText();
    }
    return text + closing(commands);
}

} // namespace

int runCli(int argc, char** argv) {
    installInterruptCleanup();
    try {
        // Owns the commands. It has to outlive line, which holds a plain pointer to one of them.
        const std::vector<std::unique_ptr<Command>> commands = makeCommands();
        const CommandLine line =
            parseCommandLine(commands, std::vector<std::string>(argv + 1, argv + argc));
        // Help comes before storeValues, which would otherwise refuse a command line such as
        // "generate --help" for a required value that is missing.
        if (line.help) {
            std::fputs(usage(commands).c_str(), stdout);
            return 0;
        }
        if (line.command == nullptr) {
            throw UsageError("no command given");
        }
        // Has to come before run: until then the values are held only by the options, not by the
        // members run works with.
        line.command->storeValues(line.arguments);
        return line.command->run();
    } catch (const UsageError& e) {
        // UsageError is also a std::exception, so its handler has to stand before the general one,
        // which would report it with status 1 and no hint.
        std::fprintf(stderr, "kestavo-map: %s (see kestavo-map --help)\n", e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kestavo-map: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestavo-map: %s\n", e.what());
    }
    return 1;
}

} // namespace kestavo::map
