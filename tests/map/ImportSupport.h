#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace maptest {

struct RasterGrid;
class GroundFrame;

constexpr double landscapeWidth = 61440.0;
constexpr double dropHeight = 1000.0;

// A map the real tool imported, and what it said.
struct ImportedMap {
    int size = 0;
    std::vector<float> heights;
    std::string err;

    double at(int row, int col) const {
        return heights[static_cast<std::size_t>(row) * size + col];
    }
    double spacing() const { return landscapeWidth / (size - 1); }
    // Ground position of a sample, metres east and north of the map centre.
    double east(int col) const { return (col - (size - 1) / 2.0) * spacing(); }
    double north(int row) const { return ((size - 1) / 2.0 - row) * spacing(); }
};

// Runs `import` on the inputs (one -i each) into `dir`/out.raw; expects success and that
// nothing but the output is left behind.
ImportedMap runImport(const TempDir& dir, const std::vector<std::string>& inputs, int size,
                      const std::vector<std::string>& extra = {});
inline ImportedMap runImport(const TempDir& dir, const std::string& input, int size,
                             const std::vector<std::string>& extra = {}) {
    return runImport(dir, std::vector<std::string>{input}, size, extra);
}

// A command line `import` must refuse: what follows "import -o OUT --size 33", the exit code and
// what its one error line mentions.
struct RefusedImport {
    std::vector<std::string> args;
    int exitCode;
    std::string mentions;
};

// Runs each into `dir`/out.raw; expects the exit code and the error line, and that the folder is
// left as it was.
void expectFailures(const TempDir& dir, const std::vector<RefusedImport>& cases);

// The cell centres of the grid, row after row, in metres east and north in `frame`.
struct GroundPoints {
    std::vector<double> east;
    std::vector<double> north;
};
GroundPoints cellCentresOnGround(const RasterGrid& grid, const GroundFrame& frame);

// The share of the map the tool says the inputs cover, in percent, from "... cover(s) 27.0% of
// the map; ..."; 100 when it says nothing about it.
double reportedCoverage(const std::string& err);
// stderr without that line.
std::string withoutCoverage(const std::string& err);
// The shift the tool reports, from "heights shifted by +123.45 so ...", the only other line.
double reportedShift(const std::string& err);

} // namespace maptest
