/*
 * Compares file identities through stat, which follows symbolic links, so different names for one
 * file match. It has to be called before the output is replaced.
 */
#include "heightmap/OutputGuard.h"

#include "cli/Errors.h"

#include <sys/stat.h>

namespace kestavo::map {

void refuseOverwritingInputs(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat target = {};
    if (::stat(output.c_str(), &target) != 0) {
        return;
    }
    for (const std::string& input : inputs) {
        struct stat source = {};
        // An input that cannot be examined is passed over here. Inode numbers are unique only
        // within a device, so both fields must match.
        if (::stat(input.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
            source.st_ino == target.st_ino) {
            std::string message = "the output ";
            message += output;
            message += " is the input ";
            message += input;
            message += " (the same file); writing it would destroy the input, so choose another "
                       "output";
            throw MapError(message);
        }
    }
}

} // namespace kestavo::map
