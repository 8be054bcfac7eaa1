#pragma once

#include <string>

namespace kestavo::map {

// On SIGINT, SIGTERM or SIGHUP, removes the one temporary file registered here and then
// dies of the signal as usual, so Ctrl-C never leaves a half-written file behind.
void installInterruptCleanup();

// Runs create() with those signals blocked and registers the path it returns, so no signal
// can land between creating the file and knowing its name. Returns create()'s file descriptor.
int createRegisteredTempFile(std::string& pathTemplate);

void unregisterTempFile();

} // namespace kestavo::map
