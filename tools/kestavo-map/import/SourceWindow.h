#pragma once

namespace kestavo::map {

class RasterFile;
struct LocalGrid;

// The block of raster pixels under the map, and how many of them to read as one: a raster much
// finer than the map is read at a coarser step to keep memory bounded.
struct SourceWindow {
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    int step = 1;

    int readWidth() const { return (width + step - 1) / step; }
    int readHeight() const { return (height + step - 1) / step; }
};

SourceWindow findSourceWindow(const RasterFile& raster, const LocalGrid& grid);

} // namespace kestavo::map
