#pragma once

#include <string>

namespace kestavo::map {

// When the process is interrupted (SIGINT, SIGTERM or SIGHUP; on Windows Ctrl-C, Ctrl-Break or
// the console closing), removes the one temporary file registered here and then ends as usual,
// so Ctrl-C never leaves a half-written file behind.
void installInterruptCleanup();

// Creates a new file named after pathTemplate (its trailing XXXXXX replaced, the name written
// back) and registers it, with interrupts held back where the system can, so that none lands
// between creating the file and knowing its name. Returns its descriptor, or -1 with errno set.
int createRegisteredTempFile(std::string& pathTemplate);

void unregisterTempFile();

} // namespace kestavo::map
