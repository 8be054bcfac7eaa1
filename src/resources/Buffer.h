#pragma once

#include "resources/DefaultInitAllocator.h"
#include "resources/IResource.h"

#include <vector>

// A whole file in memory. When the file opened, one zero byte sits behind the last data byte
// (not counted in the size); when it did not, `data` is empty.
class Buffer : public IResource {
public:
    Buffer(Application* app, const std::string& name);
    ~Buffer() override;
    int kind() override { return 0; }

    std::vector<char, DefaultInitAllocator<char>> data;
    // False when the file could not be opened or read whole; the constructor has said why, so
    // an empty `data` then says nothing about the file's length.
    bool opened = false;
};

// Whether a file of `length` bytes can be read whole (its size fits a signed 32-bit count).
bool fitsSignedCount(long long length);
