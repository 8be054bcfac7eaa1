#pragma once

#include <functional>
#include <string>

enum class DisplayState { Held, Missing, Refused };

struct DisplayHold {
    DisplayState state;
    // What the server said when it refused, on one line; empty otherwise.
    std::string reason;
};

// Opens a connection to the X server and keeps it for the life of the process: while the game
// holds a client, a server that resets when its last client leaves cannot reset under the window
// library's own connection. An open that reaches no server is retried until `patienceMs` have
// passed, since a resetting server drops connections for a moment; a server that answers with a
// refusal (authorization) is not resetting, so that ends the hold at once.
DisplayHold holdDisplay(int patienceMs = 5000);

// Calls `attempt` until it succeeds or `patienceMs` have passed, sleeping `pauseMs` between
// tries; at least one try is always made.
bool retryFor(const std::function<bool()>& attempt, int patienceMs, int pauseMs);
