// libFuzzer target: arbitrary bytes into the PNG import path. Build with
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
//     -I tools/kestavo-map tests/fuzz/fuzz_png_import.cpp \
//     tools/kestavo-map/png_decode.cpp tools/kestavo-map/importer.cpp -lpng
// and run with tests/fuzz/corpus/png as the seed corpus.
#include "errors.h"
#include "importer.h"
#include "png_decode.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestavo::map;
    // Small limits keep each run quick; the size checks themselves are what is being tested.
    PngLimits limits;
    limits.maxSide = 4096;
    limits.maxPixels = 1u << 20;
    try {
        const GrayImage image = decodeGrayPng(data, size, limits);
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
    return 0;
}
