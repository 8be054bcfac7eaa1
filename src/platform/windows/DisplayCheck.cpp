#include "app/DisplayCheck.h"

// A Windows program always runs inside its user's desktop, so there is no display to find or
// hold; the X server's reset race this guards against on Linux does not exist here.
DisplayHold holdDisplay(int /*patienceMs*/) {
    return {DisplayState::Held, {}};
}

// A Windows GUI program starts without console streams, and its handles are not numbered from 0
// as POSIX descriptors are, so no later file can take a standard stream's place.
void keepStandardStreamsOpen() {}
