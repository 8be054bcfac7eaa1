#pragma once

#include <filesystem>
#include <string>
#include <vector>

class Application;
class World;

// One real window of the game's size whose GL context every test draws with, and a working folder
// whose data/ the mounted file system reads.
namespace gltest {

Application& window();
const std::filesystem::path& dataDir();

// A game that is not a window of its own, with a fresh cache over the mounted folders, so each
// test reads the data files as they are on disk now.
Application* freshGame();
// A fresh game with its World built (the shared window's context current).
World* freshWorld();

void writeFile(const std::string& name, const std::vector<float>& samples);
void removeFile(const std::string& name);

// The colour buffer of the shared window, bottom row first, RGBA.
std::vector<unsigned char> readPixels();

// What the given code wrote to standard output.
template <class Body> std::string captureStdout(Body&& body);
std::string beginCapture();
std::string endCapture(const std::string& path);

} // namespace gltest

template <class Body> std::string gltest::captureStdout(Body&& body) {
    const std::string path = beginCapture();
    body();
    return endCapture(path);
}
