/*
 * Declares the options that several commands share, so that name and range are the same in each,
 * and returns the Option so that a command can add to the declaration.
 */
#include "cli/CommonOptions.h"

#include "heightfile/Format.h"

namespace kestavo::map {

Option& addSizeOption(Command& command, int& size) {
    return command.addOption("size", 0, "", &size)
        .valueName("N")
        .range(heightfile::smallestSide, maxMapSize);
}

Option& addParentsOption(Command& command, bool& parents) {
    return command.addOption(parentsOptionName, 0, "", &parents);
}

MissingFolders outputFolders(bool parents) {
    return parents ? MissingFolders::Make : MissingFolders::Fail;
}

} // namespace kestavo::map
