#pragma once

#include <string>
#include <vector>

class Application;
class Buffer;
class IResource;

// Reads files whole through the virtual file system, once each, and keeps them for good:
// the font and the terrain's collision shape read their bytes in place.
class ResourceCache {
public:
    explicit ResourceCache(Application* app);

    // Searches the program's own folder first, then "data/" under the working folder.
    // Returns false when the virtual file system could not start.
    bool mount(const char* programPath);

    // The file's buffer, or null when the name has no '.' or no such file or folder exists now
    // (a pipe, socket or device is no file).
    Buffer* get(const std::string& name);

    // The resource read earlier under exactly this name, or null; never touches the file system.
    IResource* find(const std::string& name) const;

    std::vector<IResource*> entries;
    Application* app;
};
