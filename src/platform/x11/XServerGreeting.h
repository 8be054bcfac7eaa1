#pragma once

#include <cstdint>
#include <string>

// What an X server said when a client connected to it, spoken over the socket directly rather
// than through the X library: the library kills its process by SIGPIPE when the server drops
// the connection at the wrong moment, waits for ever on a server that never answers, and
// writes a refusal's reason to the terminal as the server sent it.
struct XServerGreeting {
    enum class Outcome : std::uint8_t {
        Unreachable, // nothing answered there, or the display's name is not understood
        Dropped,     // the server closed the connection before it had fully accepted it
        Silent,      // connected, or looking up the host, but no answer came in time
        Refused,     // the server answered with a refusal (authorization), in `reason`
        Accepted,    // a client of the server now, over `socket`
    };
    Outcome outcome = Outcome::Unreachable;
    std::string reason; // the server's own words, as sent; may be empty
    // Unreachable, Dropped or Silent: what was found where the display should be, in words.
    std::string found;
    // Unreachable: a server may be there and resetting (its socket exists), so worth waiting.
    bool mayReset = false;
    // The X library may do better: the name is not read here, or the player's authorization is
    // of a kind this code does not present.
    bool unsure = false;
    unsigned screens = 0; // accepted: how many screens the server has
    int socket = -1;      // open only when accepted
};

// Connects to the server that `display` (as in DISPLAY) names, with the player's authorization
// (XAUTHORITY, MIT-MAGIC-COOKIE-1; `unsure` where the X library would present another kind), and
// waits at most `answerMs` for its answer, the host's look-up included. An accepted connection
// has also had one request answered, so the server counts it as a client and has no reset
// pending that would drop it. Writes nothing to any standard stream.
XServerGreeting greetXServer(const std::string& display, int answerMs);
