// Preloaded into every X client the tests start: on this sandbox a few percent of connections to
// Xvfb fail at once (EAGAIN, reset), and the window library aborts on the first failed open.
// Retrying the open keeps the tests about the game, not about the sandbox's sockets.
#include <X11/Xlib.h>

#include <cstdlib>
#include <ctime>
#include <dlfcn.h>

extern "C" Display* XOpenDisplay(const char* name) {
    using OpenFunction = Display* (*)(const char*);
    static const auto realOpen = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    const char* display = name ? name : std::getenv("DISPLAY");
    const int attempts = display && *display ? 50 : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (Display* opened = realOpen(name))
            return opened;
        const timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}
