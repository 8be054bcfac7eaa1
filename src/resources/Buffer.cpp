#include "resources/Buffer.h"

#include <physfs.h>

#include <cstdint>
#include <cstring>
#include <iostream>

bool fitsSignedCount(long long length) {
    // Sizes are handed on as signed 32-bit counts; anything larger is treated as unreadable.
    return length >= 0 && length <= INT32_MAX;
}

Buffer::Buffer(Application* app, const std::string& name) : IResource(app, name) {
    PHYSFS_Stat stat;
    if (PHYSFS_stat(name.c_str(), &stat) != 0 && stat.filetype == PHYSFS_FILETYPE_DIRECTORY) {
        std::cerr << "kestavo: cannot read \"" << name << "\": it is a folder\n";
        return;
    }
    PHYSFS_File* file = PHYSFS_openRead(name.c_str());
    if (!file) {
        std::cerr << "kestavo: cannot open \"" << name << "\"\n";
        return;
    }
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    if (!fitsSignedCount(length)) {
        std::cerr << "kestavo: cannot read \"" << name
                  << "\": its size is unknown or above 2 GiB - 1 byte\n";
        PHYSFS_close(file);
        return;
    }
    const auto count = static_cast<std::size_t>(length);
    data.resize(count + 1); // not zero-filled: the read below writes every byte it delivers
    // One read hands over at most 2 GiB - 4 KiB on Linux, so a read short of the end is repeated
    // until one delivers nothing.
    std::size_t delivered = 0;
    while (delivered < count) {
        const PHYSFS_sint64 got = PHYSFS_readBytes(file, data.data() + delivered,
                                                   static_cast<PHYSFS_uint64>(count - delivered));
        if (got <= 0) {
            break;
        }
        delivered += static_cast<std::size_t>(got);
    }
    PHYSFS_close(file);
    // Bytes the reads did not deliver are 0, and so is the terminator behind the data.
    std::memset(data.data() + delivered, 0, count + 1 - delivered);
    data.pop_back(); // the zero terminator stays in the storage behind the data
    opened = true;
}

Buffer::~Buffer() = default;
