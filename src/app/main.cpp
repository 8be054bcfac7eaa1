#include "app/Application.h"
#include "app/DisplayCheck.h"

#include <iostream>

int main(int argc, char** argv) {
    (void)argc;
    // Without a display the window library aborts; say why instead.
    if (!displayAvailable()) {
        std::cerr << "kestavo: cannot open the display (is DISPLAY set?); the game needs a "
                     "desktop session to show its window\n";
        return 1;
    }
    Application* app = new Application;
    return app->run(argv) ? 0 : 1;
}
