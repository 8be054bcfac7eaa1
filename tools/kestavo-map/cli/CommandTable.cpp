/*
 * Builds one fresh object of each command by calling its factory in turn. A new command needs a
 * declaration and a place in the list, which takes only factories of this same signature.
 */
#include "cli/CommandTable.h"

namespace kestavo::map {

// Each defined beside its run function.
std::unique_ptr<Command> makeGenerateCommand();
std::unique_ptr<Command> makeImportCommand();
std::unique_ptr<Command> makePreviewCommand();
std::unique_ptr<Command> makeInspectCommand();

std::vector<std::unique_ptr<Command>> makeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    for (const auto make :
         {makeGenerateCommand, makeImportCommand, makePreviewCommand, makeInspectCommand}) {
        commands.push_back(make());
    }
    return commands;
}

} // namespace kestavo::map
