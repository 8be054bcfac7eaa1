/*
 * Runs the tool from the command line: the arguments are parsed into one CommandLine, and its
 * command name picks the run function, whose return value becomes the exit status. Failures travel
 * as exceptions and are turned into a message on stderr and a status at the end of runCli.
 */
#include "cli.h"

#include "commands.h"
#include "errors.h"
#include "interrupt_cleanup.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace kestavo::map {
namespace {

const char* const kUsage = R"(kestavo-map: makes and checks Kestavo height maps (dat.raw)

A height map is N x N little-endian 32-bit floats, row after row, no header;
neighbouring samples are 15 world units apart. The game wants N = 4097.

usage:
  kestavo-map generate -o FILE [--seed S] [--size N]
      Make a landscape. Same seed and size give the same file on any machine.
      Defaults: --seed 1, --size 4097 (2 to 8193).
  kestavo-map import -i PNG -o FILE [--size N] [--min H] [--max H]
      Turn a grayscale PNG (1 to 16 bits, alpha ignored) into a height map,
      resampled bilinearly to N x N and stretched to square if it is not.
      Black is --min (default -500), white is --max (default 2500).
  kestavo-map preview -i FILE -o PNG [--width W]
      Draw a shaded-relief picture of a height map, W pixels square
      (default 512, 2 to 8192). North (row 0) is at the top.
  kestavo-map inspect FILE
      Print the size, height range, centre height and bad samples of any file.
      Exits with 1 when the file is not a usable height map.
  kestavo-map --help

Options also take the form --name=value. Output files are replaced only once
they are complete.
)";

} // namespace

int runCli(int argc, char** argv) {
    // Comes before the parsing and the commands, so that it is in place before any of them does
    // its work.
    installInterruptCleanup();
    try {
        const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        // Help is answered before the command name is looked at, so a bare --help does not end in
        // the error for a missing command.
        if (line.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (line.command == "generate") {
            return runGenerate(line);
        }
        if (line.command == "import") {
            return runImport(line);
        }
        if (line.command == "preview") {
            return runPreview(line);
        }
        if (line.command == "inspect") {
            return runInspect(line);
        }
        // Reached when the name matches none of the commands above. Thrown inside the try block so
        // that it gets the same hint and status 2 as other usage errors.
        throw UsageError("no command given");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "kestavo-map: %s (see kestavo-map --help)\n", e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        // Returns nothing itself: like the handler after it, it falls through to the status 1 at
        // the end.
        std::fprintf(stderr, "kestavo-map: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestavo-map: %s\n", e.what());
    }
    return 1;
}

} // namespace kestavo::map
