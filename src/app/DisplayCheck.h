#pragma once

// Whether a window can be opened at all (an X server answers on this system).
bool displayAvailable();
