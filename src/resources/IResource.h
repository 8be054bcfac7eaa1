#pragma once

#include <string>

class Application;

// Something the cache loaded by name and keeps until the process ends.
class IResource {
public:
    IResource(Application* app, const std::string& name);
    virtual ~IResource();
    // A tag for the kind of resource; no caller asks for it, and it stays part of the interface.
    virtual int kind() = 0;

    Application* app;
    std::string name;
};
