#pragma once

class Buffer;
class ResourceCache;

// The height file "dat.raw" as the landscape's users need it: asked for through the cache, with
// its broken samples set to sea level the first time it is seen, so the texture and the collision
// body see the same heights whichever of them asks first. Null when the cache has no such file.
Buffer* getHeightFile(ResourceCache& resources);
