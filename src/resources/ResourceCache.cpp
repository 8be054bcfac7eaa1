#include "resources/ResourceCache.h"

#include "resources/Buffer.h"

#include <physfs.h>

namespace {

// A pipe, socket or device under the name counts as no file at all, as a link does: opening a
// pipe would wait for a writer for ever. A folder stays, so that its reader can say what it is.
bool present(const std::string& name) {
    if (PHYSFS_exists(name.c_str()) == 0) {
        return false;
    }
    PHYSFS_Stat stat;
    return PHYSFS_stat(name.c_str(), &stat) == 0 || stat.filetype == PHYSFS_FILETYPE_REGULAR ||
           stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

} // namespace

ResourceCache::ResourceCache(Application* app) : app(app) {}

bool ResourceCache::mount(const char* programPath) {
    if (PHYSFS_init(programPath) == 0) {
        return false;
    }
    PHYSFS_mount(PHYSFS_getBaseDir(), nullptr, 1);
    PHYSFS_mount("data/", nullptr, 1);
    return true;
}

Buffer* ResourceCache::get(const std::string& name) {
    if (PHYSFS_isInit() == 0) {
        return nullptr;
    }
    if (!present(name)) {
        return nullptr;
    }
    if (IResource* cached = find(name)) {
        return static_cast<Buffer*>(cached);
    }
    if (name.find_last_of('.') == std::string::npos) {
        return nullptr;
    }
    auto* buffer = new Buffer(app, name);
    entries.push_back(buffer);
    return buffer;
}

IResource* ResourceCache::find(const std::string& name) const {
    for (IResource* entry : entries) {
        if (entry->name == name) {
            return entry;
        }
    }
    return nullptr;
}
