#include "cli/CommandTable.h"

namespace kestavo::map {

// Each defined beside its run function.
const Command& generateCommand();
const Command& importCommand();
const Command& previewCommand();
const Command& inspectCommand();

const std::vector<const Command*>& commandTable() {
    static const std::vector<const Command*> table = {
        &generateCommand(),
        &importCommand(),
        &previewCommand(),
        &inspectCommand(),
    };
    return table;
}

} // namespace kestavo::map
