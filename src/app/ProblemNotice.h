#pragma once

#include <string>
#include <vector>

// What a desktop notification of the start-up problems says, worked out apart from the bus
// that carries it.

// Whether the lines are worth a notification: there are some, and standard error is not a
// terminal, where the player already reads them.
bool problemNoticeWanted(const std::vector<std::string>& lines, bool errorIsTerminal);

// The lines one under the other, each made valid UTF-8 (the bus refuses anything else: a stray
// byte becomes '?'), with &, < and > written as entities for a server that reads markup.
std::string problemNoticeBody(const std::vector<std::string>& lines, bool markup);

// The session bus's address: `sessionAddress` (DBUS_SESSION_BUS_ADDRESS) when it is set, else
// the socket `runtimeDir`/bus when `busSocketExists`, in the bus's escaped form; empty for
// none, since no bus is started for the game.
std::string sessionBusAddress(const char* sessionAddress, const char* runtimeDir,
                              bool busSocketExists);
