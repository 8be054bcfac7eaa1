#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class DisplayState : std::uint8_t { Held, Missing, Refused, Silent };

struct DisplayHold {
    DisplayState state;
    // What the server said when it refused, on one line; empty otherwise, and when it refused
    // without a reason.
    std::string reason;
};

// Connects to the X server and keeps the connection for the life of the process: while the game
// holds a client, a server that resets when its last client leaves cannot reset under the window
// library's own connection. An open that reaches no server, or that the server drops, is retried
// until `patienceMs` have passed, since a resetting server drops connections for a moment; a
// server that answers with a refusal (authorization) is not resetting, so that ends the hold at
// once, and so does a server that accepts the connection but does not answer within
// `patienceMs` (Silent).
DisplayHold holdDisplay(int patienceMs);

// Opens /dev/null on any of the standard streams (0, 1, 2) that the process was started
// without, so that files opened later, such as X connections, never take their numbers and
// receive what is written to standard error.
void keepStandardStreamsOpen();

// Calls `attempt` until it succeeds or `patienceMs` have passed, sleeping `pauseMs` between
// tries; at least one try is always made.
bool retryFor(const std::function<bool()>& attempt, int patienceMs, int pauseMs);
