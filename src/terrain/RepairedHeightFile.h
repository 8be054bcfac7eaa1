#pragma once

class Buffer;
class ResourceCache;

// The height file together with the side of the square grid its size gives, worked out once
// for all of its users.
struct HeightFile {
    Buffer* buffer = nullptr;
    int side = 0;
};

// The height file "dat.raw" as the landscape's users need it: asked for through the cache, with
// its broken samples set to sea level the first time it is seen, so the texture and the collision
// body see the same heights whichever of them asks first. The buffer is null when the cache has
// no such file.
HeightFile getHeightFile(ResourceCache& resources);
