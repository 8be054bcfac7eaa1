#pragma once

#include <string>

namespace kestavo::map {

// Started with no arguments in a console made for the tool alone (a double-click in Explorer):
// the window would flash and close, so the tool says what it is and waits for a key instead.
// From a shell, which shares the console, it answers as always.
bool explainsAndWaits(unsigned long consoleProcesses, int argc);

// What it says then.
std::string doubleClickText();

} // namespace kestavo::map
