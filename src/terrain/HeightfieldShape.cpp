#include "terrain/HeightfieldShape.h"

#include "heightfile/Format.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

btHeightfieldTerrainShape* createHeightfieldShape(const char* samples, int side, float minHeight,
                                                  float maxHeight) {
    auto* shape = new btHeightfieldTerrainShape(side, side, samples, 1.0f, minHeight, maxHeight, 1,
                                                PHY_FLOAT, false);
    const auto spacing =
        static_cast<float>(heightfile::sampleSpacing(static_cast<std::uint64_t>(side)));
    shape->setLocalScaling(btVector3(spacing, 1, spacing));
    shape->setUseDiamondSubdivision(true);
    return shape;
}

float heightfieldOriginY(float minHeight, float maxHeight) {
    return static_cast<float>((static_cast<double>(minHeight) + maxHeight) * 0.5);
}
