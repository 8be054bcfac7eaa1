#include "resources/ResourceCache.h"

#include "resources/Buffer.h"

#include <physfs.h>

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
    if (PHYSFS_exists(name.c_str()) == 0) {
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
