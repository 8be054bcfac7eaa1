#pragma once

#include "world/IObject.h"

// The player's ball. It is never drawn: the camera sits at its centre.
class Player : public IObject {
public:
    Player(Application* app, const glm::vec3& position, glm::vec3 scale);

    void handleEvent(const sf::Event& event) override;
    void update(int tickCount) override;
    void draw(float interpolation) override;

    void respawn();
};

// True for the key press that puts the ball back (any modifiers).
bool isRespawnRequest(const sf::Event& event);
