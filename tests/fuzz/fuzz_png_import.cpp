// libFuzzer target: arbitrary bytes into the picture import path, through GDAL's PNG driver
// from memory. Built by scripts/test.sh's fuzz stage (tests/fuzz/CMakeLists.txt); run it with
// tests/fuzz/corpus/png as the seed corpus.
#include "cli/Errors.h"
#include "import/GrayPicture.h"
#include "import/PictureImport.h"
#include "import/RasterFile.h"

#include <cpl_vsi.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestavo::map;
    static const char* const pngOnly[] = {"PNG", nullptr};
    const char* path = "/vsimem/fuzz.png";
    // GDAL reads the bytes in place; nothing is copied or written to disk.
    VSILFILE* file =
        VSIFileFromMemBuffer(path, const_cast<GByte*>(data), static_cast<vsi_l_offset>(size), 0);
    if (file == nullptr) {
        return 0;
    }
    VSIFCloseL(file);
    // Small limits keep each run quick; the size checks themselves are what is being tested.
    PictureLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 1u << 20;
    try {
        const GrayImage image = readGrayPicture(RasterFile(path, pngOnly), limits);
        if (image.width < 1 || image.height < 1 ||
            image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
            __builtin_trap();
        }
        for (std::uint16_t v : image.pixels) {
            if (v > image.maxValue) {
                __builtin_trap();
            }
        }
        ImportOptions options;
        options.size = 9;
        const HeightGrid grid = importGrayImage(image, options);
        for (float h : grid.heights) {
            if (!(h >= options.minHeight && h <= options.maxHeight)) {
                __builtin_trap();
            }
        }
    } catch (const MapError&) {
        // Refusing bad input is the expected outcome for most inputs.
    }
    VSIUnlink(path);
    return 0;
}
