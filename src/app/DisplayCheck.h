#pragma once

#include <functional>

// Opens a connection to the X server and keeps it for the life of the process: while the game
// holds a client, a server that resets when its last client leaves cannot reset under the window
// library's own connection. A failed open is retried until `patienceMs` have passed, since a
// resetting server refuses connections for a moment. Returns false when none could be opened.
bool holdDisplay(int patienceMs = 5000);

// Calls `attempt` until it succeeds or `patienceMs` have passed, sleeping `pauseMs` between
// tries; at least one try is always made.
bool retryFor(const std::function<bool()>& attempt, int patienceMs, int pauseMs);
