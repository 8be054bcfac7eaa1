#include "cli/Cli.h"

#include "cli/CommandTable.h"
#include "cli/Errors.h"
#include "heightmap/InterruptCleanup.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace kestavo::map {
namespace {

const char* const intro = R"(kestavo-map: makes and checks Kestavo height maps (dat.raw)

A height map is N x N little-endian 32-bit floats, row after row, no header.
The game stretches any N over its 61440-unit landscape, so neighbouring samples
are 61440 / (N - 1) units apart: 15 for the default N = 4097.

usage:
)";

const char* const closing = R"(  kestavo-map --help

Options also take the form --name=value. Output files are replaced only once
they are complete. --parents (generate, import, preview) makes the missing
folders of the output's path first, as mkdir -p does.

Play your own landscape in the installed game, and go back to the default:
  kestavo-map generate --seed 7 --parents -o ~/.local/share/kestavo/data/dat.raw
  rm ~/.local/share/kestavo/data/dat.raw
)";

std::string usage(const std::vector<const Command*>& commands) {
    std::string text = intro;
    for (const Command* command : commands) {
        text += std::string("  kestavo-map ") + command->name;
        text += *command->synopsis != 0 ? std::string(" ") + command->synopsis + "\n" : "\n";
        const char* help = command->help;
        text += help[0] == '\n' ? help + 1 : help;
    }
    return text + closing;
}

} // namespace

int runCli(int argc, char** argv) {
    installInterruptCleanup();
    try {
        const std::vector<const Command*>& commands = commandTable();
        const CommandLine line =
            parseCommandLine(commands, std::vector<std::string>(argv + 1, argv + argc));
        if (line.help) {
            std::fputs(usage(commands).c_str(), stdout);
            return 0;
        }
        if (line.entry == nullptr) {
            throw UsageError("no command given");
        }
        return line.entry->run(line);
    } catch (const UsageError& e) {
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
