#pragma once

#include <SFML/Window/WindowHandle.hpp>

#include <string>
#include <vector>

// Where a player who did not start the game from a terminal reads what standard error said at
// start-up.
#ifdef _WIN32
// Shows the lines in one warning box titled "Kestavo" in front of `owner` (which may be null)
// and returns once the player has dismissed it. A Windows program has no console, so this is
// where its player reads what standard error says.
void showProblemBox(sf::WindowHandle owner, const std::vector<std::string>& lines);
inline void settleProblemBox(int /*patienceMs*/) {}
#else
// A game started from the desktop's menu writes standard error to a log nobody reads: the
// lines go to the desktop's notifications instead, handed over on a thread of their own so
// that neither the game nor the player waits for the desktop. Nothing is sent when standard
// error is a terminal, which shows them already, or when there is no session bus. Returns at
// once; `owner` is not needed.
void showProblemBox(sf::WindowHandle owner, const std::vector<std::string>& lines);
// Waits at most `patienceMs` for the lines to have been handed over, so that a game about to
// exit does not cut them off.
void settleProblemBox(int patienceMs);
#endif
