/*
 * Copies the name; app stays a plain pointer, not freed here.
 */
#include "resources/IResource.h"

IResource::IResource(Application* app, const std::string& name) : app(app), name(name) {}

IResource::~IResource() = default;
