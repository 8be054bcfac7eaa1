#pragma once

#include <SFML/System/Vector2.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

class Application;
class Player;

// What one camera step reads from the mouse, the keyboard and the window.
struct CameraInput {
    // Keys and the button are the whole desktop's: they count only while the window has focus.
    bool focused = true;
    bool rightButton = false;
    sf::Vector2i cursor;
    sf::Vector2u windowSize;
    bool shift = false;
    bool forward = false;  // W
    bool backward = false; // S
    bool right = false;    // D
    bool left = false;     // A
};

// What a camera step asks of the window's cursor.
struct CursorRequest {
    bool recentre = false; // put it to the window centre and hide it
    sf::Vector2i centre;
    bool show = false;
};

// The player's eye at the ball's centre, and the ball's controls.
class Camera {
public:
    explicit Camera(Application* app);

    // One tick: reads the real input, turns, pushes the ball and follows it.
    void update();
    // The same step on given input; the caller carries out the cursor request.
    CursorRequest step(const CameraInput& input);
    void reset();

    // Keeps the last finite projection while the window reports no area (minimised).
    glm::mat4 projectionMatrix(sf::Vector2u windowSize);
    glm::mat4 viewMatrix() const;

    Application* app;
    Player* player;
    glm::vec3 position;
    glm::vec3 forward;
    glm::vec3 right;
    float yaw;
    float pitch;
    float mouseX;
    float mouseY;
    float deltaX;
    float deltaY;
    bool stepped;
    bool recentre;

private:
    glm::mat4 lastProjection;
};

// The push of one tick from the movement keys, along the view's horizontal directions.
glm::vec3 pushImpulse(const CameraInput& input, const glm::vec3& forward, const glm::vec3& right);
