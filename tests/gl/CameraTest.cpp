#include "GlTestEnvironment.h"

#include "app/Application.h"
#include "app/WindowSize.h"
#include "world/Camera.h"
#include "world/CurrentSpeed.h"
#include "world/Player.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

const sf::Vector2i centre(windowWidth / 2, windowHeight / 2);

CameraInput still(sf::Vector2i cursor = centre, bool button = false) {
    CameraInput input;
    input.windowSize = {windowWidth, windowHeight};
    input.cursor = cursor;
    input.rightButton = button;
    return input;
}

} // namespace

TEST(Camera, FirstStepFacesTheStartWithoutReadingTheMouse) {
    Camera camera(nullptr);
    EXPECT_EQ(camera.position, glm::vec3(0, 50, 0));
    const CursorRequest request = camera.step(still({900, 10}, true));
    EXPECT_FALSE(request.recentre);
    EXPECT_FALSE(request.show);
    EXPECT_FLOAT_EQ(camera.yaw, startYaw);
    EXPECT_EQ(camera.pitch, 0.0f);
    EXPECT_NEAR(camera.forward.x, 0.0f, 2e-3);
    EXPECT_NEAR(camera.forward.z, -1.0f, 1e-5);
    EXPECT_NEAR(camera.right.x, 1.0f, 1e-5);
    EXPECT_NEAR(camera.right.z, 0.0f, 1e-3);
    EXPECT_TRUE(camera.stepped);
}

TEST(Camera, MouseLookTurnsInHalvingStepsAndRecentres) {
    Camera camera(nullptr);
    camera.step(still());
    // The first step with the button down turns nothing but takes the cursor.
    CursorRequest request = camera.step(still({700, 100}, true));
    EXPECT_TRUE(request.recentre);
    EXPECT_EQ(request.centre, centre);
    EXPECT_FLOAT_EQ(camera.yaw, startYaw);
    EXPECT_FALSE(camera.recentre);

    // A 100-pixel move to the right, then a still mouse: the turn halves every tick.
    camera.step(still({612, 300}, true));
    EXPECT_FLOAT_EQ(camera.deltaX, -50.0f);
    for (float expected : {-25.0f, -12.5f, -6.25f}) {
        camera.step(still(centre, true));
        EXPECT_FLOAT_EQ(camera.deltaX, expected);
    }
    const float turned = startYaw - camera.yaw;
    EXPECT_NEAR(turned, (50 + 25 + 12.5 + 6.25) * 0.0025, 1e-5); // to the right

    // Releasing shows the cursor and keeps the view.
    const float yaw = camera.yaw;
    request = camera.step(still({800, 300}, false));
    EXPECT_TRUE(request.show);
    EXPECT_TRUE(camera.recentre);
    EXPECT_EQ(camera.yaw, yaw);
    request = camera.step(still({800, 300}, false));
    EXPECT_FALSE(request.show);
    EXPECT_FALSE(request.recentre);
}

TEST(Camera, MovingTheCursorUpRaisesTheView) {
    Camera camera(nullptr);
    camera.step(still());
    camera.step(still(centre, true));
    camera.step(still({512, 200}, true));
    EXPECT_GT(camera.pitch, 0.0f);
    EXPECT_GT(camera.forward.y, 0.0f);
}

TEST(Camera, KeysPushAlongTheViewAndSpeedIsMeasured) {
    World* world = gltest::freshWorld();
    Camera& camera = world->camera;
    btRigidBody* body = world->camera.player->body;
    // The start view looks towards negative z with positive x on its right: W pushes to -z,
    // S to +z, D to +x and A to -x. Each push is 5 per tick on a body of mass 10 (10 with shift).
    struct Case {
        bool shift, w, s, d, a;
        float pitch;
        float vx, vz;
    };
    const float level = 0.5f;
    const float tilted = level * std::cos(1.0f);
    for (const Case& c : {
             Case{false, true, false, false, false, 0, 0, -level},
             Case{true, true, false, false, false, 0, 0, -2 * level},
             Case{true, false, false, false, false, 0, 0, 0},
             Case{false, false, true, false, false, 0, 0, level},
             Case{false, false, false, true, false, 0, level, 0},
             Case{false, false, false, false, true, 0, -level, 0},
             Case{true, false, false, false, true, 0, -2 * level, 0},
             Case{false, true, false, true, false, 0, level, -level},
             Case{false, false, true, false, true, 0, -level, level},
             Case{false, true, true, false, false, 0, 0, 0},
             Case{false, false, false, true, true, 0, 0, 0},
             Case{false, true, false, false, false, 1.0f, 0, -tilted},
             Case{false, false, false, true, false, 1.0f, level, 0},
         }) {
        camera.reset();
        camera.pitch = c.pitch;
        body->setLinearVelocity(btVector3(0, 0, 0));
        CameraInput input = still();
        input.shift = c.shift;
        input.forward = c.w;
        input.backward = c.s;
        input.right = c.d;
        input.left = c.a;
        camera.step(input);
        // forward and right are a hair off square (1.57 is not pi/2)
        const btVector3 velocity = body->getLinearVelocity();
        EXPECT_NEAR(velocity.x(), c.vx, 2e-3) << c.shift << c.w << c.s << c.d << c.a;
        EXPECT_NEAR(velocity.z(), c.vz, 2e-3) << c.shift << c.w << c.s << c.d << c.a;
        EXPECT_EQ(velocity.y(), 0.0f);
        EXPECT_NEAR(currentSpeed, std::hypot(c.vx, c.vz), 1e-3)
            << c.shift << c.w << c.s << c.d << c.a;
    }

    // W pushes along the view: at the start view that is towards negative z.
    camera.reset();
    body->setLinearVelocity(btVector3(0, -3, 0));
    CameraInput input = still();
    input.forward = true;
    camera.step(input);
    EXPECT_LT(body->getLinearVelocity().z(), -0.49f);
    EXPECT_NEAR(currentSpeed, std::sqrt(9.0f + 0.25f), 1e-3); // the fall counts too
    EXPECT_EQ(camera.position, world->camera.player->position);
    currentSpeed = 0.0f;
}

TEST(Camera, WithoutFocusNoKeyAndNoButtonCount) {
    World* world = gltest::freshWorld();
    Camera& camera = world->camera;
    btRigidBody* body = camera.player->body;
    camera.step(still());
    body->setLinearVelocity(btVector3(0, 0, 0));

    // Right and W held while another window has the focus: the pointer is left alone, the
    // view does not turn and the ball gets no push.
    CameraInput other = still({900, 100}, true);
    other.focused = false;
    other.forward = true;
    other.shift = true;
    for (int tick = 0; tick < 3; ++tick) {
        const CursorRequest request = camera.step(other);
        EXPECT_FALSE(request.recentre) << tick;
        EXPECT_FALSE(request.show) << tick;
    }
    EXPECT_FLOAT_EQ(camera.yaw, startYaw);
    EXPECT_EQ(camera.pitch, 0.0f);
    EXPECT_EQ(body->getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(currentSpeed, 0.0f);

    // Back in the game the same input looks and pushes.
    CameraInput own = other;
    own.focused = true;
    EXPECT_TRUE(camera.step(own).recentre);
    EXPECT_LT(body->getLinearVelocity().z(), -0.99f);

    // The focus leaving during a look ends it as a release does: the cursor is shown once.
    EXPECT_TRUE(camera.step(other).show);
    EXPECT_TRUE(camera.recentre);
    EXPECT_FALSE(camera.step(other).show);
    currentSpeed = 0.0f;
}

TEST(Camera, EachKeyOnTheKeyboardPushesItsOwnWay) {
    // Real key presses on the X server (XTEST, through xdotool), read as the game reads them.
    World* world = gltest::freshWorld();
    Camera& camera = world->camera;
    btRigidBody* body = camera.player->body;
    // The keys count only for an open window that has them: the shared one, which the window
    // library gives the focus when no window manager does.
    camera.app = &gltest::window();
    struct Case {
        const char* key;
        float vx, vz;
    };
    for (const Case& c :
         {Case{"w", 0, -0.5f}, Case{"s", 0, 0.5f}, Case{"d", 0.5f, 0}, Case{"a", -0.5f, 0}}) {
        camera.reset();
        body->setLinearVelocity(btVector3(0, 0, 0));
        ASSERT_EQ(std::system((std::string("xdotool keydown ") + c.key).c_str()), 0);
        camera.update();
        ASSERT_EQ(std::system((std::string("xdotool keyup ") + c.key).c_str()), 0);
        const btVector3 velocity = body->getLinearVelocity();
        EXPECT_NEAR(velocity.x(), c.vx, 2e-3) << c.key;
        EXPECT_NEAR(velocity.z(), c.vz, 2e-3) << c.key;
    }

    currentSpeed = 0.0f;
}

TEST(Camera, ProjectionFollowsTheWindowAndStaysFinite) {
    Camera camera(nullptr);
    const double t = std::tan(glm::radians(32.5));
    for (const sf::Vector2u size :
         {sf::Vector2u(windowWidth, windowHeight), sf::Vector2u(800, 800)}) {
        const glm::mat4 p = camera.projectionMatrix(size);
        const double aspect = static_cast<float>(static_cast<double>(size.x) / size.y);
        EXPECT_NEAR(p[0][0], 1.0 / (aspect * t), 1e-5);
        EXPECT_NEAR(p[1][1], 1.0 / t, 1e-5);
        EXPECT_NEAR(p[2][2], -50001.0 / 49999.0, 1e-5);
        EXPECT_EQ(p[2][3], -1.0f);
        EXPECT_NEAR(p[3][2], -100000.0 / 49999.0, 1e-4);
        EXPECT_EQ(p[0][1], 0.0f);
        EXPECT_EQ(p[3][3], 0.0f);
    }
    const glm::mat4 before = camera.projectionMatrix({800, 800});
    for (const sf::Vector2u size :
         {sf::Vector2u(0, 0), sf::Vector2u(windowWidth, 0), sf::Vector2u(0, windowHeight)}) {
        const glm::mat4 p = camera.projectionMatrix(size);
        EXPECT_EQ(p, before);
    }
    EXPECT_NE(camera.projectionMatrix({windowWidth, windowHeight}), before);
}

TEST(Camera, ViewLooksAlongForwardWithUpOnTop) {
    struct Case {
        float yaw, pitch;
        glm::vec3 eye;
    };
    for (const Case& c : {Case{0, 0, {0, 50, 0}}, Case{startYaw, 0, {100, 200, -300}},
                          Case{1.0f, -0.6f, {-5000, 900, 7000}}, Case{-2.0f, 0.9f, {30, 5, 40}}}) {
        Camera camera(nullptr);
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        camera.step(still());
        camera.position = c.eye;
        const glm::mat4 view = camera.viewMatrix();
        auto seen = [&](const glm::vec3& offset) { return view * glm::vec4(c.eye + offset, 1); };
        // The heading written out here: yaw turns about the vertical from +z, pitch lifts it.
        const glm::vec3 ahead(std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch),
                              std::cos(c.yaw) * std::cos(c.pitch));
        const glm::vec3 aside(std::sin(c.yaw - quarterTurn), 0, std::cos(c.yaw - quarterTurn));
        const std::string name =
            "yaw " + std::to_string(c.yaw) + " pitch " + std::to_string(c.pitch);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(seen({0, 0, 0})[i], 0.0f, 2e-3) << name << ": the eye is the origin";
        }
        // One unit ahead lies one unit down the view's -z, on its axis.
        const glm::vec4 front = seen(ahead);
        EXPECT_NEAR(front.x, 0.0f, 2e-3) << name;
        EXPECT_NEAR(front.y, 0.0f, 2e-3) << name;
        EXPECT_NEAR(front.z, -1.0f, 2e-3) << name;
        // The world's up is up on screen, and the controls' right is right.
        const glm::vec4 above = seen({0, 1, 0});
        EXPECT_NEAR(above.x, 0.0f, 2e-3) << name;
        EXPECT_NEAR(above.y, std::cos(c.pitch), 2e-3) << name;
        EXPECT_NEAR(seen(aside).x, 1.0f, 2e-3) << name;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                EXPECT_TRUE(std::isfinite(view[i][j]));
            }
        }
    }
}
