#include "app/Application.h"
#include "app/DisplayCheck.h"

#include <iostream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char** argv) {
    (void)argc;
#ifdef __GLIBC__
    // The software GL driver allocates and frees ~21 MiB inside every frame's draws; trimming
    // the heap after each frame turned that into thousands of page faults per frame.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    keepStandardStreamsOpen();
    // Without a display the window library aborts; say why instead.
    constexpr int displayPatienceMs = 5000;
    const DisplayHold hold = holdDisplay(displayPatienceMs);
    if (hold.state == DisplayState::Refused) {
        std::cerr << "kestavo: the display refused the connection ("
                  << (hold.reason.empty() ? "it gave no reason" : hold.reason)
                  << "); start the game as the desktop's user, with its XAUTHORITY\n";
        return 1;
    }
    if (hold.state == DisplayState::Silent) {
        std::cerr << "kestavo: the display accepted the connection but did not answer within "
                  << displayPatienceMs / 1000
                  << " s; the game needs a desktop session whose X server responds\n";
        return 1;
    }
    if (hold.state == DisplayState::Missing) {
        std::cerr << "kestavo: cannot open the display (is DISPLAY set?); the game needs a "
                     "desktop session to show its window\n";
        return 1;
    }
    Application* app = new Application;
    return app->run(argv) ? 0 : 1;
}
