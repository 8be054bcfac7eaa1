/*
 * Runs the GL tests' program around one real window and a temporary folder. Before the tests, the
 * environment makes the folder, enters it, opens the window and loads the GL functions; afterwards
 * it deletes the folder. In between, the helpers build games that draw through that window's
 * context, put height files in the folder and read back pixels or captured output.
 */
#include "GlTestEnvironment.h"

#include "app/Application.h"
#include "app/WindowSize.h"
#include "resources/ResourceCache.h"
#include "world/World.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <physfs.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

Application* sharedWindow = nullptr;
fs::path workDir;
int savedStdout = -1;

} // namespace

namespace gltest {

Application& window() {
    return *sharedWindow;
}
const fs::path& dataDir() {
    // Fixed at the first call, so that call must come after SetUp has set workDir; an earlier one
    // would keep the relative path "data" for the whole run.
    static const fs::path dir = workDir / "data";
    return dir;
}

Application* freshGame() {
    auto* game = new Application;
    game->resources = new ResourceCache(game);
    game->running = true;
    sharedWindow->setActive(true);
    return game;
}

World* freshWorld() {
    Application* game = freshGame();
    game->world = new World(game);
    return game->world;
}

void writeFile(const std::string& name, const std::vector<float>& samples) {
    std::ofstream out(dataDir() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

void removeFile(const std::string& name) {
    fs::remove(dataDir() / name);
}

std::vector<unsigned char> readPixels() {
    std::vector<unsigned char> pixels(std::size_t{windowWidth} * windowHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowWidth, windowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::string beginCapture() {
    // Text still buffered from before the capture would otherwise end up in the file.
    std::fflush(stdout);
    std::string path = (workDir / "stdout.txt").string();
    // One saved descriptor serves every capture, so captures must not nest.
    savedStdout = dup(1);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    close(file);
    return path;
}

std::string endCapture(const std::string& path) {
    // Pushes the body's last buffered text into the file before descriptor 1 points back at the
    // old output.
    std::fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace gltest

namespace {

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/kestavo-gl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = pattern;
        fs::create_directories(workDir / "data");
        fs::current_path(workDir);

        sharedWindow = new Application;
        sharedWindow->create(windowVideoMode(), "Kestavo test", sf::Style::Close,
                             windowContextSettings());
        ASSERT_TRUE(sharedWindow->isOpen());
        ASSERT_EQ(glewInit(), GLEW_OK);
        ResourceCache mounter(sharedWindow);
        ASSERT_TRUE(mounter.mount("/proc/self/exe"));
    }
    void TearDown() override { fs::remove_all(workDir); }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GlEnvironment);
    return RUN_ALL_TESTS();
}
