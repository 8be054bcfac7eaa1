#pragma once

#include <LinearMath/btMotionState.h>
#include <SFML/Window/Event.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class Application;
class btRigidBody;

// A scene object, and the physics engine's motion state for its body: the engine reports
// every new position of a moving body straight to the object.
class IObject : public btMotionState {
public:
    IObject(Application* app, const glm::vec3& position, glm::vec3 scale);
    ~IObject() override;

    void getWorldTransform(btTransform& worldTrans) const override;
    void setWorldTransform(const btTransform& worldTrans) override;

    virtual void handleEvent(const sf::Event& event) = 0;
    virtual void update(int tickCount) = 0;
    virtual void draw(float interpolation) = 0;

    glm::mat4 getModelMatrix() const;

    Application* app;
    btRigidBody* body;
    glm::vec3 position;
    glm::vec3 scale;
};
