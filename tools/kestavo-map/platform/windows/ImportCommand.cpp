#include "cli/Command.h"
#include "cli/Errors.h"

// The Windows build has no GDAL, which reads every elevation format the import command takes;
// the command stays in the table so that it answers with one clear line.

namespace kestavo::map {

namespace {

int runImport(const CommandLine& /*line*/) {
    throw MapError("import is not in the Windows build: it needs GDAL; import on Linux and copy "
                   "the dat.raw it makes");
}

} // namespace

const Command& importCommand() {
    // The Linux command's options, so that any of its command lines gets the same answer.
    static const Command command{
        "import",
        "-i RASTER [-i RASTER...] -o FILE [--parents] [--size N] [options]",
        R"(
  Not in the Windows build, which has no GDAL: import on Linux and copy its dat.raw.
)",
        {{"input", 'i', false, true},
         {"output", 'o'},
         {"parents", 0, true},
         {"size", 0},
         {"min", 0},
         {"max", 0},
         {"centre", 0},
         {"centre-xy", 0},
         {"vertical-scale", 0},
         {"keep-heights", 0, true},
         {"resampling", 0},
         {"beyond", 0}},
        0,
        runImport,
    };
    return command;
}

} // namespace kestavo::map
