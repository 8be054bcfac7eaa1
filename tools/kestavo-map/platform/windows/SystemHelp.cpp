#include "cli/SystemHelp.h"

// The Windows game plays the dat.raw beside kestavo.exe (then data\ in the working folder), and
// the zip ships the default there: a player's own landscape takes its place, the default kept
// aside.

namespace kestavo::map {

std::string systemHelp() {
    return R"(, as mkdir does.

Play your own landscape: the game plays the dat.raw beside kestavo.exe. In a
command prompt in the game's folder (in PowerShell, type .\kestavo-map), keep
the default aside, make yours, and later go back to the default:
  ren dat.raw default.raw
  kestavo-map generate --seed 7 -o dat.raw
  del dat.raw
  ren default.raw dat.raw
)";
}

} // namespace kestavo::map
