/*
 * Turns a PNG held in memory into 16-bit grayscale samples through libpng. decodeGrayPng() owns
 * the libpng structures and all buffers, and decodeRows() does the reading and reports an Outcome
 * instead of throwing its own errors. That lets the structures be destroyed in one place before an
 * Outcome becomes a MapError. A ReadState serves both callbacks, as the read position and as the
 * place where libpng's error text is kept.
 */
#include "png_decode.h"

#include "errors.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <string>

namespace kestavo::map {
namespace {

struct ReadState {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
    char message[200];
};

enum class Outcome { ok, damaged, colour, tooLarge };

// pos never passes size, so the subtraction cannot wrap: with 100 bytes and pos at 96, a request
// for 8 exceeds the 4 left. png_error does not return, so the copy is reached only when enough
// bytes remain.
void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (count > state->size - state->pos) {
        png_error(png, "the file ends too early");
    }
    std::memcpy(out, state->data + state->pos, count);
    state->pos += count;
}

// libpng requires its error handler not to return. The text is copied into the caller's state, cut
// to 199 characters if longer, so that it outlives the jump.
void onPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// Given to libpng so that its default handler does not print warnings to stderr.
void onPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp back into this function, so nothing with a destructor may
// be created in it: the buffers live in the caller.
Outcome decodeRows(png_structp png, png_infop info, const PngLimits& limits, GrayImage& image,
                   std::vector<unsigned char>& raw, std::vector<png_bytep>& rows, int& colourType) {
    if (setjmp(png_jmpbuf(png))) {
        return Outcome::damaged;
    }
    // A side above maxSide makes png_read_info raise an error, so it comes back as damaged;
    // tooLarge is only for the pixel count.
    png_set_user_limits(png, limits.maxSide, limits.maxSide);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    colourType = png_get_color_type(png, info);
    // The palette type carries the colour bit too, so this also turns away palette pictures.
    if ((colourType & PNG_COLOR_MASK_COLOR) != 0) {
        return Outcome::colour;
    }
    // Multiplied in 64 bits and checked before any buffer is sized. With the default limits 8192 x
    // 8192 is exactly the most allowed, while 16384 x 16384 passes the side limit but stops here.
    if (static_cast<std::uint64_t>(width) * height > limits.maxPixels) {
        return Outcome::tooLarge;
    }
    // Scales as well as unpacks: a 4-bit 15 becomes 255, so maxValue 255 holds for these depths
    // too.
    if (bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if ((colourType & PNG_COLOR_MASK_ALPHA) != 0) {
        png_set_strip_alpha(png);
    }
    png_set_interlace_handling(png);
    // Applies the transformations requested above, so it must follow them and come before the row
    // size, depth and channels are read.
    png_read_update_info(png, info);

    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int channels = png_get_channels(png, info);
    raw.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = raw.data() + y * rowBytes;
    }
    png_read_image(png, rows.data());

    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.maxValue = depth == 16 ? 65535 : 255;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    // Bytes from one pixel to the next: 1 for 8-bit gray, 2 for 16-bit.
    const std::size_t step = static_cast<std::size_t>(channels) * (depth == 16 ? 2 : 1);
    for (png_uint_32 y = 0; y < height; ++y) {
        const unsigned char* in = rows[y];
        std::uint16_t* out = image.pixels.data() + static_cast<std::size_t>(y) * width;
        for (png_uint_32 x = 0; x < width; ++x, in += step) {
            // PNG stores 16-bit samples high byte first, so bytes 18 and 52 give 18 * 256 + 52 =
            // 4660 on any machine.
            out[x] = depth == 16 ? static_cast<std::uint16_t>(in[0] << 8 | in[1]) : in[0];
        }
    }
    return Outcome::ok;
}

const char* colourName(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE:
        return "palette";
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return "RGBA";
    default:
        return "RGB";
    }
}

} // namespace

GrayImage decodeGrayPng(const unsigned char* data, std::size_t size, const PngLimits& limits) {
    // The size test comes first because png_sig_cmp reads 8 bytes. They are not consumed: pos
    // starts at 0 and libpng reads the signature again.
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        throw MapError("not a PNG file");
    }
    ReadState state{data, size, 0, {}};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw MapError("out of memory reading the PNG");
    }
    png_set_read_fn(png, &state, readFromMemory);

    GrayImage image;
    std::vector<unsigned char> raw;
    std::vector<png_bytep> rows;
    int colourType = 0;
    Outcome outcome;
    try {
        outcome = decodeRows(png, info, limits, image, raw, rows, colourType);
    } catch (...) {
        // Resizing a buffer in decodeRows() can throw, and the libpng structures have no
        // destructor to free them.
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);

    switch (outcome) {
    case Outcome::ok:
        return image;
    case Outcome::colour:
        throw MapError(std::string("this is a colour PNG (") + colourName(colourType) +
                       "); save the height map as a grayscale PNG");
    case Outcome::tooLarge:
        throw MapError("the PNG is too large (more than " + std::to_string(limits.maxPixels) +
                       " pixels)");
    case Outcome::damaged:
        break;
    }
    // Only damaged gets here, and onPngError() has then filled in the message.
    throw MapError(std::string("damaged or unsupported PNG: ") + state.message);
}

} // namespace kestavo::map
