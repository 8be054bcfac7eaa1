#pragma once

#include <string>

class Application;

// Something the cache loaded by name and keeps until the process ends.
class IResource {
public:
    IResource(Application* app, const std::string& name);
    virtual ~IResource();

    Application* app;
    std::string name;
};
