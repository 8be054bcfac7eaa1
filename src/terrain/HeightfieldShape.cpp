/*
 * Wraps a square float height grid in a Bullet heightfield and works out how high its body must
 * sit. Bullet centres the shape between the two height bounds, so both functions must be given the
 * same bounds.
 */
#include "terrain/HeightfieldShape.h"

#include "heightfile/Format.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

btHeightfieldTerrainShape* createHeightfieldShape(const char* samples, int side, float minHeight,
                                                  float maxHeight, CellSplit split) {
    // Flipped quad edges split every cell from (x, z) to (x + 1, z + 1), the drawn grid's diagonal.
    const bool flipped = split == CellSplit::AsDrawn;
    auto* shape = new btHeightfieldTerrainShape(side, side, samples, 1.0f, minHeight, maxHeight, 1,
                                                PHY_FLOAT, flipped);
    const auto spacing =
        static_cast<float>(heightfile::sampleSpacing(static_cast<std::uint64_t>(side)));
    shape->setLocalScaling(btVector3(spacing, 1, spacing));
    shape->setUseDiamondSubdivision(!flipped);
    return shape;
}

float heightfieldOriginY(float minHeight, float maxHeight) {
    // Bounds of -10 and 30 give 10. Adding in double keeps large bounds from overflowing float.
    return static_cast<float>((static_cast<double>(minHeight) + maxHeight) * 0.5);
}
