#pragma once

#include "world/WorldConstants.h"

// One square of the landscape in unit coordinates (0 to 1 on x and z).
struct Patch {
    float minX;
    float minZ;
    float maxX;
    float maxZ;
    float size;
    int depth;
};

// The level-of-detail quadtree around the camera: a patch is halved while the camera is within
// lodSplitCells of the patch's own grid cells of its centre, so detail follows the eye at every
// level.
class PatchTree {
public:
    PatchTree(float cameraX, float cameraZ, float scaleX, float scaleZ, unsigned gridSize);

    // Calls draw(patch) for every patch to be drawn whole, depth-first, quarters in the order
    // low x low z, high x low z, low x high z, high x high z.
    template <class Draw> void visit(const Patch& patch, Draw&& draw) const;

    bool splits(const Patch& patch) const;

private:
    float cameraX, cameraZ, scaleX, scaleZ;
    unsigned gridSize;
};

// The whole landscape: the root patch with lodDepth halvings allowed.
constexpr Patch rootPatch{0.0f, 0.0f, 1.0f, 1.0f, 1.0f, lodDepth};

template <class Draw> void PatchTree::visit(const Patch& patch, Draw&& draw) const {
    if (!splits(patch)) {
        draw(patch);
        return;
    }
    const float cx = (patch.minX + patch.maxX) * 0.5f;
    const float cz = (patch.minZ + patch.maxZ) * 0.5f;
    const float half = patch.size * 0.5f;
    const int depth = patch.depth - 1;
    visit(Patch{patch.minX, patch.minZ, cx, cz, half, depth}, draw);
    visit(Patch{cx, patch.minZ, patch.maxX, cz, half, depth}, draw);
    visit(Patch{patch.minX, cz, cx, patch.maxZ, half, depth}, draw);
    visit(Patch{cx, cz, patch.maxX, patch.maxZ, half, depth}, draw);
}
