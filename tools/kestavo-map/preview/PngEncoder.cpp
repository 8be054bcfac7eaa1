/*
 * Encodes an RGB picture as a PNG in memory through libpng. encodeRgbPng() prepares the row
 * pointers and owns the output, writeRows() drives libpng, and writeToMemory() appends each piece
 * it produces. The shared WriteState carries two kinds of failure back: a libpng error jumps out
 * of writeRows(), while a failed allocation only sets a flag and lets the encoding run on.
 */
#include "preview/PngEncoder.h"

#include "cli/Errors.h"

#include <csetjmp>
#include <cstdio>
#include <new>
#include <png.h>
#include <string>

namespace kestavo::map {
namespace {

struct WriteState {
    std::vector<unsigned char>* out;
    bool outOfMemory;
    char message[200];
};

void writeToMemory(png_structp png, png_bytep data, png_size_t count) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    // After one failed append the output has a gap, so later pieces are dropped while libpng
    // finishes.
    if (state->outOfMemory) {
        return;
    }
    try {
        state->out->insert(state->out->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        state->outOfMemory = true; // reported once libpng is done; it cannot take exceptions
    }
}

void flushNothing(png_structp) {}

// Must not return to libpng; the jump makes writeRows() return false, with the text already saved
// in the caller's state.
void onPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// libpng errors longjmp back here, so this frame holds nothing with a destructor.
bool writeRows(png_structp png, png_infop info, const RgbImage& image,
               std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text = {};
    // Set before png_write_info, which writes the text ahead of the pixels. The casts only satisfy
    // libpng's non-const fields.
    if (!image.description.empty()) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Description");
        text.text = const_cast<char*>(image.description.c_str());
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

} // namespace

// Expects image.rgb to hold width * height * 3 bytes, as the row pointers are computed from the
// sizes alone: at width 4, row 2 starts at byte 24.
std::vector<unsigned char> encodeRgbPng(const RgbImage& image) {
    std::vector<unsigned char> out;
    WriteState state{&out, false, {}};
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // libpng's row type is not const, but it only reads rows while writing.
        rows[static_cast<std::size_t>(y)] = const_cast<unsigned char*>(image.rgb.data()) +
                                            static_cast<std::size_t>(y) * image.width * 3;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw MapError("out of memory writing the PNG");
    }
    png_set_write_fn(png, &state, writeToMemory, flushNothing);
    const bool ok = writeRows(png, info, image, rows);
    // Freed before either check below can throw.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        throw MapError(std::string("cannot encode the PNG: ") + state.message);
    }
    // Checked separately because writeRows() still returns true when only an append failed.
    if (state.outOfMemory) {
        throw MapError("out of memory writing the PNG");
    }
    return out;
}

} // namespace kestavo::map
