// Where the game's start-up goes: the steps of Application::run up to the first frame, in the
// same order, each timed. Run it in a folder whose data/ holds dat.raw (and fon.ttf).
#include "app/Application.h"
#include "floor_support.h"
#include "resources/Buffer.h"
#include "resources/ResourceCache.h"
#include "terrain/HeightData.h"
#include "world/World.h"

#include <SFML/Graphics/Font.hpp>

#include <cstdio>

namespace {

double last = 0.0;

void phase(const char* name) {
    const double now = floorbench::monotonicSeconds();
    std::printf("%-28s %8.1f ms\n", name, (now - last) * 1e3);
    last = now;
}

} // namespace

int main(int, char** argv) {
    std::printf("%-28s %8.1f ms\n", "process start to main",
                floorbench::secondsSinceProcessStart() * 1e3);
    last = floorbench::monotonicSeconds();
    auto* app = new Application;
    sf::ContextSettings settings(32, 8, 16, 2, 0);
    app->create(sf::VideoMode(1024, 600, 32), "Kestavo", sf::Style::Close, settings);
    phase("window");
    app->resources = new ResourceCache(app);
    app->resources->mount(argv[0]);
    app->addTransition(0, 2.5f);
    app->setVerticalSyncEnabled(true);
    if (Buffer* fontFile = app->resources->get("fon.ttf")) {
        app->font = new sf::Font;
        app->font->loadFromMemory(fontFile->data.data(), fontFile->data.size());
    }
    phase("file system, font");
    if (glewInit() != GLEW_OK)
        return 1;
    phase("glewInit");
    Buffer* heights = app->resources->get("dat.raw");
    phase("read dat.raw (Buffer)");
    if (!heights || heights->data.empty())
        return 1;
    app->world = new World(app);
    app->running = true;
    phase("World (texture, physics)");
    app->render(0.0f);
    glFinish();
    phase("first frame");
    std::printf("%-28s %8.1f ms\n", "process start to first frame",
                floorbench::secondsSinceProcessStart() * 1e3);
    std::printf("vmhwm_kb=%ld\n", floorbench::statusKb("VmHWM"));

    // The passes over the samples inside World, timed again on their own (pages now warm).
    auto* samples = reinterpret_cast<float*>(heights->data.data());
    const int side = gridSide(heights->data.size());
    last = floorbench::monotonicSeconds();
    replaceNonFinite(samples, side);
    phase("  of which replaceNonFinite");
    const HeightRange range = heightRange(samples, side);
    phase("  of which heightRange");
    std::printf("height range %g to %g\n", static_cast<double>(range.minHeight),
                static_cast<double>(range.maxHeight));
    return 0;
}
