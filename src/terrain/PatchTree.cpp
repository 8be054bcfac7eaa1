/*
 * Chooses between drawing a landscape square whole and halving it, by comparing the camera's
 * horizontal distance with the square's own cell width.
 */
#include "terrain/PatchTree.h"

#include "world/WorldConstants.h"

#include <cmath>

PatchTree::PatchTree(float cameraX, float cameraZ, float scaleX, float scaleZ, unsigned gridSize)
    : cameraX(cameraX), cameraZ(cameraZ), scaleX(scaleX), scaleZ(scaleZ), gridSize(gridSize) {}

bool PatchTree::splits(const Patch& patch) const {
    const float cx = (patch.minX + patch.maxX) * 0.5f;
    const float cz = (patch.minZ + patch.maxZ) * 0.5f;
    const float wx = (cx - 0.5f) * scaleX;
    const float wz = (cz - 0.5f) * scaleZ;
    // World width of one grid cell: half the landscape at scale 1000 with 101 vertices gives 0.5 *
    // 1000 / 100 = 5.
    const float cell = (patch.maxX - patch.minX) * (scaleX / static_cast<float>(gridSize - 1u));
    const float dx = wx - cameraX;
    const float dz = wz - cameraZ;
    const float squared = dx * dx + 0.0f * 0.0f + dz * dz;
    const float distance = std::sqrt(squared);
    // A NaN ratio is not beyond the limit, so a NaN camera splits as deep as allowed.
    if (static_cast<double>(distance) / static_cast<double>(cell) > lodSplitCells) {
        return false;
    }
    // Each halving lowers depth by one, so recursion ends even under the camera.
    return patch.depth >= 1;
}
