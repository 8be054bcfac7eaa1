#pragma once

namespace kestavo::map {

// The console the tool writes to, where the system has one of its own kind (Windows): file
// names and messages are UTF-8, so the console reads the tool's output as UTF-8 while it runs.
void prepareConsole();

// How many processes share the tool's console: 1 when the console was made for the tool alone,
// as a double-click in Explorer does; 0 when there is none or the system cannot tell.
unsigned long consoleProcessCount();

// Waits for one key press on the console.
void waitForKey();

} // namespace kestavo::map
