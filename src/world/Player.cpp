/*
 * Puts the ball back at its drop point and resets the camera when R is pressed.
 */
#include "world/Player.h"

#include "app/Application.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

Player::Player(Application* app, const glm::vec3& position, glm::vec3 scale)
    : IObject(app, position, scale) {}

bool isRespawnRequest(const sf::Event& event) {
    return event.type == sf::Event::KeyPressed && event.key.code == sf::Keyboard::R;
}

void Player::handleEvent(const sf::Event& event) {
    if (!isRespawnRequest(event)) {
        return;
    }
    app->world->camera.reset();
    respawn();
}

void Player::update(int) {}

void Player::draw(float) {}

// The constructor leaves body null, so it must be set before this runs. The object's own position
// follows when Bullet next reports the body's transform.
void Player::respawn() {
    body->getWorldTransform().setOrigin(btVector3(0, dropHeight, 0));
    body->setLinearVelocity(btVector3(0, 0, 0));
}
