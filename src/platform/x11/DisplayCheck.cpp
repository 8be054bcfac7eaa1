#include "app/DisplayCheck.h"

#include "app/DisplayMessage.h"

#include "platform/x11/DisplayName.h"
#include "platform/x11/XServerGreeting.h"
#include "platform/x11/XSetup.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace {

// Long enough for any reason a server gives in words; a longer one is cut.
constexpr std::size_t longestReason = 200;
constexpr std::size_t longestName = 100;

// What the X library's own open gives: the display, or null when it failed or did not finish
// within the patience.
struct LibraryOpen {
    Display* display = nullptr;
    bool finished = false;
    // Not finished: standard error as it was, while descriptor 2 stays on /dev/null, for the
    // open left running may still write the server's words there. -1 when finished.
    int standardError = -1;
};

// XOpenDisplay, made safe: a server that drops the connection at the wrong moment makes the
// library's write fail instead of killing the process by SIGPIPE, the server's refusal never
// reaches the terminal raw (the library writes it to standard error as sent), and a server
// that never answers costs `patienceMs`, not for ever. An open still running then is left
// to its thread, and standard error to /dev/null.
LibraryOpen openWithLibrary(const std::string& name, int patienceMs) {
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const int savedError = fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedError >= 0 && quiet >= 0) {
        dup2(quiet, 2);
    }
    auto opened = std::make_shared<std::promise<Display*>>();
    std::future<Display*> result = opened->get_future();
    std::thread([opened, name] { opened->set_value(XOpenDisplay(name.c_str())); }).detach();
    LibraryOpen open;
    open.finished =
        result.wait_for(std::chrono::milliseconds(patienceMs)) == std::future_status::ready;
    if (open.finished) {
        open.display = result.get();
    }
    if (!open.finished) {
        open.standardError = savedError >= 0 && quiet >= 0 ? savedError : 2;
        return open;
    }
    if (savedError >= 0 && quiet >= 0) {
        dup2(savedError, 2);
    }
    if (quiet >= 0) {
        close(quiet);
    }
    if (savedError >= 0) {
        close(savedError);
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return open;
}

bool contextRefused = false;

// What connectionLost says: set before the X library's first connection opens.
std::string lostLine;

// In place of the X library's handler, which prints its own words ("X connection to :6
// broken") and exits: the game's line, then the exit. Exit handlers are not run, as they may
// talk to the server that is gone; this must not return.
int connectionLost(Display* /*display*/) {
    const std::string line = lostLine + '\n';
    const ssize_t written = write(2, line.data(), line.size());
    (void)written;
    _exit(1);
}

int recordError(Display* /*display*/, XErrorEvent* /*error*/) {
    contextRefused = true;
    return 0;
}

// What the window library will need of the display: GLX, a visual to make its window with, as
// glxinfo asks for one, and a context on it. The library's own failure to make the context
// ends the process through the X library's error handler, without a word of the game's.
DisplayState checkOpenGl(Display* display) {
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        return DisplayState::NoGlx;
    }
    int attributes[] = {
        GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (!visual) {
        return DisplayState::NoGlVisual;
    }
    contextRefused = false;
    XErrorHandler previous = XSetErrorHandler(recordError);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    XSync(display, False);
    XSetErrorHandler(previous);
    XFree(visual);
    if (context) {
        glXDestroyContext(display, context);
    }
    return context && !contextRefused ? DisplayState::Held : DisplayState::NoGlContext;
}

} // namespace

void keepStandardStreamsOpen() {
    // In order: with the lower ones open, /dev/null takes the number that is missing.
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened != stream) {
                if (opened >= 0) {
                    close(opened);
                }
                return;
            }
        }
    }
}

bool retryFor(const std::function<bool()>& attempt, int patienceMs, int pauseMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

DisplayHold holdDisplay(int patienceMs) {
    // No server named at all: waiting would not bring one.
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        return {DisplayState::Missing, {}, {}, {}};
    }
    DisplayHold hold{DisplayState::Missing, {}, {}, printableReason(name, longestName)};
    const char* indirect = std::getenv("LIBGL_ALWAYS_INDIRECT");
    hold.indirect = indirect && *indirect && std::string(indirect) != "0";
    DisplayName parsed;
    if (parseDisplayName(name, parsed)) {
        hold.screen = parsed.screen;
    }
    // The accepted connection is never closed: its only job is to keep the server from
    // resetting.
    XServerGreeting greeting;
    retryFor(
        [&] {
            greeting = greetXServer(name, patienceMs);
            return greeting.outcome != XServerGreeting::Outcome::Dropped &&
                   !(greeting.outcome == XServerGreeting::Outcome::Unreachable &&
                     greeting.mayReset);
        },
        patienceMs, 50);
    hold.found = printableReason(greeting.found, longestReason);
    using Outcome = XServerGreeting::Outcome;
    if (greeting.outcome == Outcome::Silent) {
        hold.state = DisplayState::Silent;
        return hold;
    }
    if (greeting.outcome == Outcome::Refused && !greeting.unsure) {
        hold.state = DisplayState::Refused;
        hold.reason = printableReason(greeting.reason, longestReason);
        return hold;
    }
    if (greeting.outcome == Outcome::Accepted && hold.screen >= greeting.screens) {
        close(greeting.socket);
        hold.state = DisplayState::NoScreen;
        hold.screens = greeting.screens;
        return hold;
    }
    // For every connection of the process, the window library's too.
    lostLine = displayLostLine(hold);
    XSetIOErrorHandler(connectionLost);
    // Held by the game's own connection, the server cannot reset under the library's; where
    // that connection failed, the library's open is the last word, and its display the hold.
    const LibraryOpen library = openWithLibrary(name, patienceMs);
    if (!library.display) {
        if (greeting.outcome == Outcome::Refused) {
            hold.state = DisplayState::Refused;
            hold.reason = printableReason(greeting.reason, longestReason);
        } else if (!library.finished) {
            // The game ends here, as it would on return, but says why where standard error
            // went: the open still running may yet write there, raw, through descriptor 2.
            hold.state = DisplayState::Silent;
            const std::string line = displayProblemLine(hold, patienceMs) + '\n';
            const ssize_t written = write(library.standardError, line.data(), line.size());
            (void)written;
            _exit(1);
        } else if (greeting.outcome == Outcome::Accepted) {
            hold.found = "a server that took the game's connection but not the X library's";
        }
        return hold;
    }
    hold.state = checkOpenGl(library.display);
    if (greeting.outcome == Outcome::Accepted) {
        XCloseDisplay(library.display);
    }
    return hold;
}
