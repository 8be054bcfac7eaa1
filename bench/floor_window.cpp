// The memory floor: the game's window and GL context alone, one frame shown.
#include "floor_support.h"

#include <cstdio>

int main() {
    sf::Window window;
    floorbench::openWindow(window);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    window.display();
    glFinish();
    std::printf("vmhwm_kb=%ld\n", floorbench::statusKb("VmHWM"));
    std::printf("first_frame_s=%.4f\n", floorbench::secondsSinceProcessStart());
    return 0;
}
