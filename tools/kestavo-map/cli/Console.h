#pragma once

#include <string>

namespace kestavo::map {

// The console the tool writes to, where the system has one of its own kind (Windows): file
// names and messages are UTF-8, so the console reads the tool's output as UTF-8 while it runs.
void prepareConsole();

// Why file names cannot reach the tool as they are written, in one sentence; empty when they
// can. The tool takes and passes on every name as UTF-8 bytes; Windows gives them so only where
// it honours the manifest's UTF-8 code page (Windows 10 version 1903 and later).
std::string namesUnreadable();

// How many processes share the tool's console: 1 when the console was made for the tool alone,
// as a double-click in Explorer does; 0 when there is none or the system cannot tell.
unsigned long consoleProcessCount();

// Waits for one key press on the console.
void waitForKey();

} // namespace kestavo::map
