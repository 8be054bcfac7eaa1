#pragma once

#include <algorithm>

namespace kestavo::map {

class RasterFile;
struct LocalGrid;

// Pixels of a raster: a column and row and how many across and down.
struct PixelBlock {
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
};

// The block of raster pixels under the map, and how many of them to read as one: a raster much
// finer than the map is read at a coarser step to keep memory bounded. The block covers the whole
// map and a resampling kernel's reach beyond it, so it may reach past the raster's edges; the
// pixels there are filled before resampling, and no kernel ever meets an edge.
struct SourceWindow {
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    int step = 1;
    // Columns after which a latitude/longitude raster that goes all round the Earth repeats;
    // 0 for any other.
    int period = 0;
    // GDAL's warp error threshold, in pixels of the copy read at `step`: well within an eighth
    // of a map sample on the ground, whatever the raster's resolution.
    double errorThreshold = 0.125;
    // The fewest raster pixels one map sample spans in any direction: 1 or more when the raster
    // is at least as fine as the map everywhere.
    double pixelsPerSample = 0.0;
    // For a latitude/longitude raster, the longitude the copy is centred on, which may lie
    // past 180; NaN for any other raster.
    double centreLongitude = 0.0;

    int readWidth() const { return (width + step - 1) / step; }
    int readHeight() const { return (height + step - 1) / step; }

    // The part of the block that lies on a raster of that size; empty when none does.
    PixelBlock onRaster(int rasterWidth, int rasterHeight) const {
        const int left = std::max(0, column);
        const int top = std::max(0, row);
        return {left, top, std::min(rasterWidth, column + width) - left,
                std::min(rasterHeight, row + height) - top};
    }
};

SourceWindow findSourceWindow(const RasterFile& raster, const LocalGrid& grid);

// GDAL's warp error threshold in the raster's own pixels, for warping from the file itself.
double fullResolutionThreshold(const SourceWindow& window);

} // namespace kestavo::map
