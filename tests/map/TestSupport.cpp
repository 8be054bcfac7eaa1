/*
 * Runs the real tool as a child process and makes, reads and compares the files that tests give it
 * or get back from it. runTool builds the command line, forks, points the child's standard streams
 * at files in a temporary folder of its own, waits, and reads those files into a RunResult before
 * the folder goes. readBytes, writeBytes and the PNG functions throw on failure, so a broken
 * fixture stops a test at its cause. The float and PNG encoders work in memory, and writeBytes
 * puts their output on disk.
 */
#include "TestSupport.h"

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <png.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace maptest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestavo-map-test-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable string, and `pattern` holds
    // the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    folder = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Subfolders and dot-files are listed too. A folder that cannot be opened gives an empty list, not
// an error.
std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(d);
    }
    // readdir promises no order, so sorting lets tests compare the list with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// A file that cannot be opened reads as an empty string here, where readBytes would throw.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

ToolCommand::ToolCommand(const std::vector<std::string>& args, const std::string& binary)
    : words{binary} {
    words.insert(words.end(), args.begin(), args.end());
    pointers.reserve(words.size() + 1);
    // The pointers are taken only once `words` is complete, because a later insertion could move
    // the strings and leave argv dangling. For the same reason the class cannot be copied.
    for (std::string& w : words) {
        pointers.push_back(w.data());
    }
    pointers.push_back(nullptr);
}

// The user and group nobody on Debian.
constexpr uid_t nobody = 65534;

RunResult runTool(const std::vector<std::string>& args, const RunOptions& options) {
    // The captured output has its own folder, so it never shows up in a test's TempDir listing. It
    // is deleted on return, after both files have been read.
    TempDir io;
    const std::string outPath = io.path("stdout");
    const std::string errPath = io.path("stderr");
    // Without root the option changes nothing, as the tests' own user is already bound by file
    // permissions.
    const bool asNobody = options.unprivileged && ::geteuid() == 0;
    // The build may lie where nobody cannot reach, such as a clone in root's home, so nobody
    // runs a copy of the tool.
    const std::string binary = asNobody ? io.path("kestavo-map") : KESTAVO_MAP_BIN;
    if (asNobody) {
        writeBytes(binary, readBytes(KESTAVO_MAP_BIN));
        // mkdtemp makes the folder with mode 0700 and a newly written file has no execute bit, so
        // nobody could neither enter the one nor run the other.
        if (::chmod(io.dir().c_str(), 0755) != 0 || ::chmod(binary.c_str(), 0755) != 0) {
            throw std::runtime_error("cannot open " + binary + " to nobody");
        }
    }
    const ToolCommand command(args, binary);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // The files are opened while the child still has its first user. Their mode 0600 would
        // shut nobody out later, but descriptors that are already open keep working.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Zero is a real limit, under which no file can grow; only a negative value means none.
        // The limit also holds for the captured stdout and stderr, as they are regular files. Both
        // the ignored signal and the limit survive execv.
        if (options.fileSizeLimit >= 0) {
            // Writes past the limit then fail with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                               static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The group must change first, since after setuid the process no longer has the right to
        // change it. Status 127 marks a child that never became the tool, and _exit keeps it from
        // flushing stdio buffers copied from the parent.
        if (asNobody && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            ::_exit(127);
        }
        ::execv(command.argv()[0], command.argv());
        ::_exit(127);
    }
    RunResult result;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

void expectOneErrorLine(const RunResult& run, const std::string& mentions) {
    // rfind from position 0 can match only at the very start. The ASSERT also rules out an empty
    // text, for which the next check would pass, as npos equals 0 - 1.
    ASSERT_EQ(run.err.rfind("kestavo-map: ", 0), 0u) << run.err;
    // The first newline must be the last character, so there is exactly one line and it is ended.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(mentions), std::string::npos) << run.err;
}

std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// True for folders as well. stat follows links, so a dangling link counts as absent.
bool exists(const std::string& path) {
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0;
}

// The lowest byte comes first whatever the host's byte order: 00 00 80 3F gives 0x3F800000, which
// is 1.0. One to three bytes left over at the end are dropped.
std::vector<float> decodeFloatsLE(const std::vector<unsigned char>& bytes) {
    std::vector<float> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t bits =
            std::uint32_t{bytes[4 * i]} | std::uint32_t{bytes[4 * i + 1]} << 8 |
            std::uint32_t{bytes[4 * i + 2]} << 16 | std::uint32_t{bytes[4 * i + 3]} << 24;
        std::memcpy(&values[i], &bits, 4);
    }
    return values;
}

std::vector<unsigned char> encodeFloatsLE(const std::vector<float>& values) {
    std::vector<unsigned char> bytes(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits;
        // Copying the bits, not converting the value, keeps NaN and negative zero exact.
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b) {
            bytes[4 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
        }
    }
    return bytes;
}

namespace {

// libpng calls this for each chunk of output; the pointer is the vector given to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void noFlush(png_structp) {}

} // namespace

std::vector<unsigned char> makePng(int width, int height, int colourType, int bitDepth,
                                   const std::vector<std::uint16_t>& samples, bool interlaced) {
    const int channels = colourType == PNG_COLOR_TYPE_GRAY         ? 1
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                   : 1;
    // Pack the samples into PNG rows: big-endian 16-bit, or bytes, or sub-byte gray.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * channels * bitDepth + 7) / 8;
    std::vector<unsigned char> raw(rowBytes * height, 0);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = raw.data() + y * rowBytes;
        for (int i = 0; i < width * channels; ++i) {
            // at() throws when there are too few samples; extra ones are ignored.
            const std::uint16_t v = samples.at(static_cast<std::size_t>(y) * width * channels + i);
            if (bitDepth == 16) {
                row[2 * static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> 8);
                row[2 * static_cast<std::size_t>(i) + 1] = static_cast<unsigned char>(v);
            } else if (bitDepth == 8) {
                row[i] = static_cast<unsigned char>(v);
            } else {
                // The leftmost sample takes the highest bits. At depth 2, sample 5 starts at bit
                // 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. A value too large for
                // the depth would spill into its neighbour.
                const int bit = i * bitDepth;
                row[bit / 8] |= static_cast<unsigned char>(v << (8 - bitDepth - bit % 8));
            }
        }
    }
    std::vector<unsigned char> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] = raw.data() + y * rowBytes;
    }
    // libpng reports errors by jumping back here. The vectors are built before this point, so the
    // jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the test picture");
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, width, height, bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // With two entries, palette pictures may use only the samples 0 (black) and 1 (red).
        png_color palette[2] = {{0, 0, 0}, {255, 0, 0}};
        png_set_PLTE(png, info, palette, 2);
    }
    png_write_info(png, info);
    if (interlaced) {
        png_set_interlace_handling(png);
    }
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

RgbPicture readRgbPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("not a readable PNG: " + path);
    }
    // The format must be set before PNG_IMAGE_SIZE, which works out the buffer from it: three
    // bytes a pixel, rows without padding. libpng converts gray, palette and 16-bit pictures to
    // this layout.
    image.format = PNG_FORMAT_RGB;
    RgbPicture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        throw std::runtime_error("cannot decode " + path);
    }
    return picture;
}

} // namespace maptest
