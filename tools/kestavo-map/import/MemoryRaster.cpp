/*
 * Makes a GDAL MEM dataset and attaches the caller's buffer as its one band by passing the
 * buffer's address as text.
 */
#include "import/MemoryRaster.h"

#include "cli/Errors.h"

#include <cstdio>
#include <string>

namespace kestavo::map {

GdalDataset wrapInMemoryRaster(void* data, int width, int height, GDALDataType type) {
    GDALDriverH driver = GDALGetDriverByName("MEM");
    // Created with zero bands, because a band made here would get storage of its own instead of
    // using `data`.
    GdalDataset dataset(driver != nullptr ? GDALCreate(driver, "", width, height, 0, type, nullptr)
                                          : nullptr);
    char pointer[64];
    std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%p", data);
    const char* options[] = {pointer, nullptr};
    if (!dataset || GDALAddBand(dataset.get(), type, const_cast<char**>(options)) != CE_None) {
        throw MapError("cannot make a " + std::to_string(width) + " x " + std::to_string(height) +
                       " raster in memory: " + lastGdalError());
    }
    return dataset;
}

} // namespace kestavo::map
