/*
 * Supplies the closing text of --help, which opens mid-sentence, so the text before it must lead
 * into it.
 */
#include "cli/SystemHelp.h"

namespace kestavo::map {

std::string systemHelp() {
    return R"(, as mkdir -p does.

Play your own landscape in the installed game, and go back to the default:
  kestavo-map generate --seed 7 --parents -o ~/.local/share/kestavo/data/dat.raw
  rm ~/.local/share/kestavo/data/dat.raw
)";
}

} // namespace kestavo::map
