#pragma once

#include <SFML/Window/WindowHandle.hpp>

#include <string>
#include <vector>

#ifdef _WIN32
// Shows the lines in one warning box titled "Kestavo" in front of `owner` (which may be null)
// and returns once the player has dismissed it. A Windows program has no console, so this is
// where its player reads what standard error says.
void showProblemBox(sf::WindowHandle owner, const std::vector<std::string>& lines);
#else
// A terminal, or the launcher's log, already shows standard error.
inline void showProblemBox(sf::WindowHandle /*owner*/, const std::vector<std::string>& /*lines*/) {}
#endif
