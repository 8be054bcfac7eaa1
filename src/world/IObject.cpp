/*
 * Keeps a scene object's position in step with its physics body and builds its model matrix.
 */
#include "world/IObject.h"

#include <glm/gtc/matrix_transform.hpp>

IObject::IObject(Application* app, const glm::vec3& position, glm::vec3 scale)
    : app(app), body(nullptr), position(position), scale(scale) {}

IObject::~IObject() = default;

// Bodies start at the identity; their creators place them afterwards.
void IObject::getWorldTransform(btTransform&) const {}

// Only the origin is taken; the body's rotation is dropped.
void IObject::setWorldTransform(const btTransform& worldTrans) {
    const btVector3& origin = worldTrans.getOrigin();
    position = glm::vec3(origin.x(), origin.y(), origin.z());
}

glm::mat4 IObject::getModelMatrix() const {
    // Scale applies before translation: 0.5 at scale 10 and position 100 lands at 105.
    return glm::translate(glm::mat4(1.0f), position) * glm::scale(glm::mat4(1.0f), scale);
}
