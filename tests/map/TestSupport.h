#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace maptest {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name) const { return folder + "/" + name; }
    const std::string& dir() const { return folder; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> list() const;

private:
    std::string folder;
};

struct RunResult {
    int exitCode = -1; // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

struct RunOptions {
    long long fileSizeLimit = -1; // RLIMIT_FSIZE for the child, when >= 0
    // Run as the user nobody when the tests run as root, for whom no folder is read-only.
    bool unprivileged = false;
};

// The real kestavo-map's command line for execv: its path, the arguments, then a null. Built
// before a fork, as the child must not allocate.
class ToolCommand {
public:
    explicit ToolCommand(const std::vector<std::string>& args,
                         const std::string& binary = KESTAVO_MAP_BIN);
    ToolCommand(const ToolCommand&) = delete;
    ToolCommand& operator=(const ToolCommand&) = delete;

    char* const* argv() const { return pointers.data(); }

private:
    std::vector<std::string> words;
    std::vector<char*> pointers; // into `words`
};

// Runs the real kestavo-map with these arguments, stdin from /dev/null.
RunResult runTool(const std::vector<std::string>& args, const RunOptions& options = {});

// Every failure is one line on stderr that names the tool.
void expectOneErrorLine(const RunResult& run, const std::string& mentions);

std::vector<unsigned char> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool exists(const std::string& path);
std::vector<float> decodeFloatsLE(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> encodeFloatsLE(const std::vector<float>& values);

// Encodes a PNG with libpng: `samples` holds width * height * channels values, channels
// following the colour type.
std::vector<unsigned char> makePng(int width, int height, int colourType, int bitDepth,
                                   const std::vector<std::uint16_t>& samples,
                                   bool interlaced = false);

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};
RgbPicture readRgbPng(const std::string& path);

} // namespace maptest
