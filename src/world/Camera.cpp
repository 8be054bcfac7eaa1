/*
 * Turns mouse and key state into view directions, a push on the player's body, and the view and
 * projection matrices. update gathers the real input and carries out the cursor request, while
 * step does the work without touching the window. The directions are zero after construction or
 * reset, so a step must run before viewMatrix is used.
 */
#include "world/Camera.h"

#include "app/Application.h"
#include "app/InputFocus.h"
#include "app/WindowSize.h"
#include "world/CurrentSpeed.h"
#include "world/Player.h"
#include "world/WorldConstants.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <SFML/Window/Keyboard.hpp>
#include <SFML/Window/Mouse.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace {
glm::mat4 perspectiveFor(sf::Vector2u size) {
    const float aspect = static_cast<float>(static_cast<double>(size.x) / size.y);
    return glm::perspective(glm::radians(cameraFieldOfViewDegrees), aspect, cameraNear, cameraFar);
}
} // namespace

// Starting from the default window size gives projectionMatrix something to return even if the
// first size reported is empty.
Camera::Camera(Application* app)
    : app(app), player(nullptr), position(0.0f, 50.0f, 0.0f),
      lastProjection(perspectiveFor(sf::Vector2u(windowWidth, windowHeight))) {
    reset();
}

// The player, position and last projection are kept; clearing stepped makes the next step rebuild
// the directions from startYaw.
void Camera::reset() {
    forward = glm::vec3(0.0f);
    right = glm::vec3(0.0f);
    yaw = startYaw;
    pitch = 0.0f;
    mouseX = mouseY = deltaX = deltaY = 0.0f;
    stepped = false;
    recentre = true;
}

void Camera::update() {
    CameraInput input;
    const bool open = app && app->isOpen();
    input.focused = open && hasInputFocus(*app);
    input.rightButton = sf::Mouse::isButtonPressed(sf::Mouse::Right);
    if (open) {
        input.cursor = sf::Mouse::getPosition(*app);
        input.windowSize = app->getSize();
    }
    input.shift = sf::Keyboard::isKeyPressed(sf::Keyboard::LShift);
    input.forward = sf::Keyboard::isKeyPressed(sf::Keyboard::W);
    input.backward = sf::Keyboard::isKeyPressed(sf::Keyboard::S);
    input.right = sf::Keyboard::isKeyPressed(sf::Keyboard::D);
    input.left = sf::Keyboard::isKeyPressed(sf::Keyboard::A);

    const CursorRequest request = step(input);
    if (!open) {
        return;
    }
    if (request.recentre) {
        sf::Mouse::setPosition(request.centre, *app);
        app->setMouseCursorVisible(false);
    }
    if (request.show) {
        app->setMouseCursorVisible(true);
    }
}

CursorRequest Camera::step(const CameraInput& input) {
    CursorRequest request;
    // Unfocused, the button counts as released: a look under way ends and shows the cursor.
    const bool looking = input.focused && input.rightButton;
    // The first step enters even without a look, to compute the directions; its deltas are still
    // zero, so nothing turns.
    if (looking || !stepped) {
        const float halfWidth = static_cast<float>(input.windowSize.x) * 0.5f;
        const float halfHeight = static_cast<float>(input.windowSize.y) * 0.5f;
        if (stepped) {
            // Averaging with the previous value smooths the motion. With the centre at 400, a
            // cursor at 420 gives 410 and a delta of -10; back at 400 it gives 405 and -5, so a
            // turn fades out over several ticks.
            mouseX = (static_cast<float>(input.cursor.x) + mouseX) * 0.5f;
            mouseY = (static_cast<float>(input.cursor.y) + mouseY) * 0.5f;
            // The first tick of a look ignores where the cursor was, so the view does not jump.
            if (recentre) {
                mouseX = halfWidth;
                mouseY = halfHeight;
                recentre = false;
            }
            deltaX = halfWidth - mouseX;
            deltaY = halfHeight - mouseY;
            request.recentre = true;
            request.centre =
                sf::Vector2i(static_cast<int>(halfWidth), static_cast<int>(halfHeight));
        }
        yaw += deltaX * turnPerPixel;
        pitch += deltaY * turnPerPixel;
        forward = glm::vec3(std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                            std::cos(yaw) * std::cos(pitch));
        // Built from yaw alone, so it stays horizontal and of unit length at any pitch.
        right = glm::vec3(std::sin(yaw - quarterTurn), 0.0f, std::cos(yaw - quarterTurn));
    } else if (!recentre) {
        // recentre is false only after a look, and setting it again makes this request happen
        // once.
        request.show = true;
        recentre = true;
    }

    if (player) {
        const glm::vec3 impulse = pushImpulse(input, forward, right);
        player->body->applyCentralImpulse(btVector3(impulse.x, 0.0f, impulse.z));
        // Read after the impulse, so the speed already includes this tick's push.
        currentSpeed = player->body->getLinearVelocity().length();
        position = player->position;
    }
    stepped = true;
    return request;
}

glm::vec3 pushImpulse(const CameraInput& input, const glm::vec3& forward, const glm::vec3& right) {
    if (!input.focused) {
        return glm::vec3(0.0f);
    }
    const float strength = input.shift ? boostedPushStrength : pushStrength;
    // Each axis is +1, -1 or 0 (both or neither key of a pair held).
    const float ahead = static_cast<float>(input.forward) - static_cast<float>(input.backward);
    const float aside = static_cast<float>(input.right) - static_cast<float>(input.left);
    // forward shortens horizontally as the view tilts: at a pitch of 60 degrees, W pushes half as
    // hard as on the level.
    const glm::vec3 push = forward * (ahead * strength) + right * (aside * strength);
    return glm::vec3(push.x, 0.0f, push.z);
}

glm::mat4 Camera::projectionMatrix(sf::Vector2u windowSize) {
    if (windowSize.x > 0 && windowSize.y > 0) {
        lastProjection = perspectiveFor(windowSize);
    }
    return lastProjection;
}

glm::mat4 Camera::viewMatrix() const {
    // The up vector comes from the camera's own axes, so it stays valid when looking straight up,
    // where a fixed world up would be parallel to forward.
    return glm::lookAt(position, position + forward, glm::cross(right, forward));
}
