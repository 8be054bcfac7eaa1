#pragma once

#include <stdexcept>
#include <string>

namespace kestavo::map {

// Something went wrong while doing the work (unreadable input, failed write...).
class MapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line itself is wrong; reported with a hint to --help.
class UsageError : public MapError {
public:
    using MapError::MapError;
};

} // namespace kestavo::map
