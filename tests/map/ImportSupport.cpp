/*
 * Runs the import command for the tests and turns its results into values they can check. The run
 * helpers compare the folder's listing before and after, so a stray file fails the test. The
 * report helpers pick numbers out of the captured stderr, where the coverage line is optional and
 * has to be told apart from the line about the shift.
 */
#include "ImportSupport.h"
#include "SyntheticDem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace maptest {
namespace {

bool isCoverageLine(const std::string& line) {
    return line.find("% of the map; ") != std::string::npos;
}

} // namespace

ImportedMap runImport(const TempDir& dir, const std::vector<std::string>& inputs, int size,
                      const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"import", "-o", dir.path("out.raw"), "--size",
                                     std::to_string(size)};
    for (const std::string& input : inputs) {
        args.push_back("-i");
        args.push_back(input);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    // Listed before the run, since afterwards a stray file could not be told from one already
    // there.
    std::vector<std::string> expectedFiles = dir.list();
    // A second import into the same folder overwrites out.raw, so the name is added only once.
    // Sorting puts it where the listing is expected to have it.
    if (std::find(expectedFiles.begin(), expectedFiles.end(), "out.raw") == expectedFiles.end()) {
        expectedFiles.push_back("out.raw");
        std::sort(expectedFiles.begin(), expectedFiles.end());
    }
    const RunResult run = runTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Reading leaves nothing behind (no .aux.xml beside the raster, no temporary files).
    EXPECT_EQ(dir.list(), expectedFiles);
    ImportedMap map;
    map.size = size;
    map.heights = decodeFloatsLE(readBytes(dir.path("out.raw")));
    map.err = run.err;
    // EXPECT records a failure and carries on, so the map is returned even when its size is wrong.
    EXPECT_EQ(map.heights.size(), static_cast<std::size_t>(size) * size);
    return map;
}

void expectFailures(const TempDir& dir, const std::vector<RefusedImport>& cases) {
    // Taken once for all cases, so a file left by one refusal also fails the cases after it.
    const std::vector<std::string> made = dir.list();
    for (const RefusedImport& c : cases) {
        std::vector<std::string> args = {"import", "-o", dir.path("out.raw"), "--size", "33"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const RunResult run = runTool(args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        expectOneErrorLine(run, c.mentions);
        EXPECT_EQ(dir.list(), made);
    }
}

GroundPoints cellCentresOnGround(const RasterGrid& grid, const GroundFrame& frame) {
    GroundPoints points;
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            // Half a cell is added because whole numbers name cell corners: the first centre is at
            // 0.5, 0.5.
            const auto p = grid.toMap(c + 0.5, r + 0.5);
            points.east.push_back(p[0]);
            points.north.push_back(p[1]);
        }
    }
    // Converts both lists in place, in one call, once every centre is in them.
    frame.toGround(points.east, points.north);
    return points;
}

double reportedCoverage(const std::string& err) {
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        if (isCoverageLine(line)) {
            const auto at = line.find("% of the map");
            // Searches back from the percent sign to the space before the number: "covers 27.0% of
            // the map; " gives "27.0".
            const auto start = line.rfind(' ', at);
            return std::stod(line.substr(start + 1, at - start - 1));
        }
    }
    return 100.0;
}

std::string withoutCoverage(const std::string& err) {
    std::istringstream lines(err);
    std::string line;
    std::string rest;
    while (std::getline(lines, line)) {
        if (!isCoverageLine(line)) {
            rest += line + "\n";
        }
    }
    return rest;
}

double reportedShift(const std::string& allErr) {
    // The coverage line goes first, so that exactly one line must remain whether or not it was
    // printed.
    const std::string err = withoutCoverage(allErr);
    const auto at = err.find("heights shifted by ");
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Stays NaN when no shift is found, so a caller's comparison with it fails too.
    double shift = NAN;
    if (at != std::string::npos) {
        std::sscanf(err.c_str() + at, "heights shifted by %lf", &shift);
    }
    return shift;
}

} // namespace maptest
