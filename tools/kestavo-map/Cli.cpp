/*
 * Turns the program's arguments into one command's work and an exit status. runCli has the
 * arguments parsed, prints the usage text if help was asked for, and otherwise hands the parsed
 * line to the run function matching its command, whose status it passes on unchanged. Failures
 * arrive as exceptions and become one line on stderr here, with status 2 for a mistaken command
 * line and 1 for the other errors caught.
 */
#include "Cli.h"

#include "Commands.h"
#include "Errors.h"
#include "InterruptCleanup.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace kestavo::map {
namespace {

// The limits and defaults in this text are typed by hand and must follow the code: 8193 is
// maxMapSize, 512 and 8192 stand in runPreview, and 100 is maxVerticalScale.
const char* const usage = R"(kestavo-map: makes and checks Kestavo height maps (dat.raw)

A height map is N x N little-endian 32-bit floats, row after row, no header.
The game stretches any N over its 61440-unit landscape, so neighbouring samples
are 61440 / (N - 1) units apart: 15 for the default N = 4097.

usage:
  kestavo-map generate -o FILE [--seed S] [--size N]
      Make a landscape. Same seed and size give the same file on any machine.
      Defaults: --seed 1, --size 4097 (2 to 8193). The terrain is laid out 15
      units a sample around the centre whatever N is, so a smaller map holds
      the middle of the default one, which the game stretches to full size.
  kestavo-map import -i RASTER -o FILE [--size N] [options]
      Turn a single-band raster that GDAL reads (GeoTIFF, SRTM .hgt, Esri ASCII
      grid, grayscale PNG...) into a height map.
      A georeferenced raster comes at true scale, one unit a metre: a 61.44 km
      square around its middle, projected around that centre so nothing is
      squashed. Voids are filled from around them; beyond the raster's edge
      the map is at sea level (0). The heights are shifted so the centre sits at
      150, like a generated map's, and the shift is reported.
        --centre LAT,LON     centre on this point instead (degrees)
        --centre-xy X,Y      centre on this point in the raster's coordinates
        --vertical-scale S   multiply the heights by S (above 0, up to 100)
        --keep-heights       do not shift the heights
      A picture without coordinates (grayscale, 1 to 16 bits, alpha ignored) is
      resampled bilinearly to N x N, stretched to square if it is not.
        --min H, --max H     heights of black and of white (-500, 2500)
  kestavo-map preview -i FILE -o PNG [--width W]
      Draw a shaded-relief picture of a height map, W pixels square
      (default 512, 2 to 8192). North (row 0) is at the top.
  kestavo-map inspect FILE
      Print the size, height range, centre height and bad samples of any file.
      Exits with 1 when the file is not a usable height map.
  kestavo-map --help

Options also take the form --name=value. Output files are replaced only once
they are complete. --parents (generate, import, preview) makes the missing
folders of the output's path first, as mkdir -p does.

Play your own landscape in the installed game, and go back to the default:
  kestavo-map generate --seed 7 --parents -o ~/.local/share/kestavo/data/dat.raw
  rm ~/.local/share/kestavo/data/dat.raw
)";

} // namespace

int runCli(int argc, char** argv) {
    // Comes before parsing and dispatch, so it is in place before a command can open its output.
    installInterruptCleanup();
    try {
        // argv[0], the program's name, is skipped, so argc must be at least 1.
        const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        // Help wins over a command given with it: "import --help" ends here and needs neither -i
        // nor -o.
        if (line.help) {
            std::fputs(usage, stdout);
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
        // The parser has already refused unknown names, so an empty command, as from no arguments
        // at all, ends here. So would a command added to the parser's table without a branch
        // above.
        throw UsageError("no command given");
    } catch (const UsageError& e) {
        std::fprintf(stderr, "kestavo-map: %s (see kestavo-map --help)\n", e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is itself a std::exception, so its handler must stand before the general
        // one to be reached.
        std::fprintf(stderr, "kestavo-map: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestavo-map: %s\n", e.what());
    }
    return 1;
}

} // namespace kestavo::map
