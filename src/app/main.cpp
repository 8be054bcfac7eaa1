#include "app/Application.h"
#include "app/DisplayCheck.h"
#include "app/DisplayMessage.h"

#include <iostream>
#include <string>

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
    const std::string problem = displayProblemLine(hold, displayPatienceMs);
    if (!problem.empty()) {
        std::cerr << problem << '\n';
        return 1;
    }
    Application* app = new Application;
    return app->run(argv) ? 0 : 1;
}
