#include "terrain/HeightfieldShape.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

btHeightfieldTerrainShape* createHeightfieldShape(const char* samples, int side, float minHeight,
                                                  float maxHeight) {
    auto* shape = new btHeightfieldTerrainShape(side, side, samples, 1.0f, minHeight, maxHeight, 1,
                                                PHY_FLOAT, false);
    shape->setLocalScaling(btVector3(15, 1, 15));
    shape->setUseDiamondSubdivision(true);
    return shape;
}

float heightfieldOriginY(float minHeight, float maxHeight) {
    return static_cast<float>((static_cast<double>(minHeight) + maxHeight) * 0.5);
}
