#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class DisplayState : std::uint8_t {
    Held,        // a client of the display, which offers OpenGL
    Missing,     // nothing to connect to, or nothing that took the connection
    Refused,     // the server refused the connection (authorization)
    Silent,      // no answer within the patience
    NoScreen,    // the display names a screen its server does not have
    NoGlx,       // the server offers no OpenGL (GLX) to this client
    NoGlVisual,  // GLX, but no double-buffered RGBA visual for a window
    NoGlContext, // GLX and a visual, but the server would not make a GL context
};

struct DisplayHold {
    DisplayState state;
    // What the server said when it refused, on one line and safe for a terminal; empty
    // otherwise, and when it refused without a reason.
    std::string reason{};
    // Missing or Silent: what was found where the display should be, in words, on one line.
    std::string found{};
    // The display's name as DISPLAY gave it, safe for a terminal; empty when DISPLAY is not set.
    std::string display{};
    unsigned screen = 0;   // the screen the name asks for
    unsigned screens = 0;  // NoScreen: how many its server has
    bool indirect = false; // LIBGL_ALWAYS_INDIRECT asks for indirect rendering
};

// Connects to the X server and keeps the connection for the life of the process: while the game
// holds a client, a server that resets when its last client leaves cannot reset under the window
// library's own connection. A server that drops the connection, or whose socket exists but does
// not take it, may be resetting, so that is retried until `patienceMs` have passed; a refusal, or
// a server that accepts but does not answer within `patienceMs` (Silent), ends the hold at once.
// Where this cannot connect, the X library tries too, so that the game opens every display the
// library opens. Once held, the display is checked for OpenGL (GLX) and a visual for the window.
// Where the library's open outlives `patienceMs`, the process ends here, with the Silent line on
// standard error: the open left running may still write to descriptor 2, which stays on /dev/null.
DisplayHold holdDisplay(int patienceMs);

// Opens /dev/null on any of the standard streams (0, 1, 2) that the process was started
// without, so that files opened later, such as X connections, never take their numbers and
// receive what is written to standard error.
void keepStandardStreamsOpen();

// Calls `attempt` until it succeeds or `patienceMs` have passed, sleeping `pauseMs` between
// tries; at least one try is always made.
bool retryFor(const std::function<bool()>& attempt, int patienceMs, int pauseMs);
