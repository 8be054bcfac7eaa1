/*
 * Drives the game's tick with a scripted event queue in place of the window system's, and pins the
 * order of work inside one tick: fades, event reading, the win and close decisions, the world's
 * step and the closing of the window. The tick takes its number and its event source as arguments,
 * so a test can step a fade tick by tick and see from the queue's read count whether events were
 * polled. The win is decided from a global speed, which the fixture zeroes around every test.
 */
#include "GlTestEnvironment.h"

#include "app/Application.h"
#include "app/GameRules.h"
#include "app/Transition.h"
#include "world/CurrentSpeed.h"
#include "world/Player.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <SFML/System/Sleep.hpp>
#include <gtest/gtest.h>

#include <deque>

namespace {

sf::Event closeRequest() {
    sf::Event event{};
    event.type = sf::Event::Closed;
    return event;
}

sf::Event keyPress(sf::Keyboard::Key key, bool shift = false) {
    // The braces zero the whole event, so the modifiers not set here read as not held.
    sf::Event event{};
    event.type = sf::Event::KeyPressed;
    event.key.code = key;
    event.key.shift = shift;
    return event;
}

// A window-system queue the test fills; counts how often the tick reads it.
struct Queue {
    std::deque<sf::Event> events;
    // Polls that find the queue empty count too, so 0 means the tick did not ask for events at
    // all.
    int reads = 0;
    Application::EventSource source() {
        // The lambda holds a pointer to this queue, so the queue must stay in place while the
        // source is in use. As with sf::Window::pollEvent, false means there is nothing left to
        // read.
        return [this](sf::Event& event) {
            ++reads;
            if (events.empty()) {
                return false;
            }
            event = events.front();
            events.pop_front();
            return true;
        };
    }
};

} // namespace

// Outside the anonymous namespace: the tests derive from it, and the unity build would make
// that a warning.
class ApplicationTick : public ::testing::Test {
protected:
    // The speed outlives a test: a winning value left behind would make the next test's first tick
    // start the win fade.
    void SetUp() override { currentSpeed = 0.0f; }
    void TearDown() override { currentSpeed = 0.0f; }
};

TEST_F(ApplicationTick, TheGameOpensWithAFadeInThatHoldsEventsFor41Ticks) {
    // The game's own start-up, with a window of its own; the file system is already up.
    auto* game = new Application;
    char program[] = "kestavo";
    char* argv[] = {program, nullptr};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(game->start(argv));
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(game->transitions.size(), 1u);
    EXPECT_EQ(game->transitions[0]->direction, fadeIn);
    EXPECT_EQ(game->transitions[0]->progress, 1.0f); // the first frame is black

    Queue queue;
    // Queued before the first tick, the request has to wait unread through ticks 0 to 40; tick 41
    // is the first to act on it.
    queue.events.push_back(closeRequest());
    for (int tick = 0; tick <= 40; ++tick) {
        EXPECT_FALSE(game->transitions.empty()) << "retired before tick " << tick;
        game->tick(tick, queue.source());
        EXPECT_EQ(queue.reads, 0) << tick;
    }
    EXPECT_TRUE(game->transitions.empty()) << "still fading after 41 ticks";
    EXPECT_TRUE(game->running);

    game->tick(41, queue.source());
    EXPECT_FALSE(game->running);
    ASSERT_EQ(game->transitions.size(), 1u);
    EXPECT_EQ(game->transitions[0]->direction, fadeOut);
    game->close();
    // This game had a window of its own, so the shared window's GL context is made current again
    // for the tests that follow.
    gltest::window().setActive(true);
}

TEST_F(ApplicationTick, TwoCloseRequestsStartOneFadeAndTheWindowClosesAfterIt) {
    // A window of its own, since the tick closes it.
    Application* game = gltest::freshGame();
    game->create(sf::VideoMode(320, 200, 32), "Kestavo close test", sf::Style::Close);
    Queue queue;
    queue.events = {closeRequest(), closeRequest()};
    game->tick(0, queue.source());
    EXPECT_FALSE(game->running);
    ASSERT_EQ(game->transitions.size(), 1u);
    const float step = game->transitions[0]->step;
    // The step tells which fade is running: closing uses 2.5 and winning 1.5. Both sides come from
    // the same constructor arguments, so exact equality holds.
    EXPECT_EQ(step, Transition(1, 2.5f).step);

    // A close request during the close fade is never read: the window closes first.
    queue.events = {closeRequest()};
    const int readsBefore = queue.reads;
    int tick = 1;
    // Tick 0 above already advanced the fade, so counting goes on from 1. The limit of 100 ends
    // the loop if the fade never retires.
    while (!game->transitions.empty() && tick < 100) {
        game->tick(tick++, queue.source());
    }
    EXPECT_EQ(tick, 41); // advanced by ticks 0..40
    EXPECT_EQ(queue.reads, readsBefore);
    EXPECT_TRUE(game->isOpen());
    EXPECT_EQ(chooseFrame(game->isOpen(), game->won, false, game->running), FrameKind::Blank);

    // With the fade gone and running false, this tick closes the window before it polls, so the
    // queued request stays unread.
    game->tick(tick, queue.source());
    EXPECT_FALSE(game->isOpen());
    EXPECT_EQ(queue.reads, readsBefore);
}

TEST_F(ApplicationTick, WinAndCloseInOneTickStillEndOnTheClosingScreen) {
    Application* game = gltest::freshGame();
    // Exactly the goal, which must already count as a win; the next test takes the nearest float
    // below it.
    currentSpeed = winningSpeed;
    Queue queue;
    queue.events = {closeRequest()};
    game->tick(0, queue.source());
    EXPECT_TRUE(game->won);
    EXPECT_FALSE(game->running);
    ASSERT_EQ(game->transitions.size(), 1u);
    EXPECT_EQ(game->transitions[0]->step, Transition(1, 1.5f).step); // the win fade, not close

    int ticks = 1;
    while (!game->transitions.empty() && ticks < 200) {
        game->tick(ticks++, queue.source());
    }
    // Tick 0 started the fade and ticks 1 to 66 finished it: 67 in all, against 41 for the close
    // fade.
    EXPECT_EQ(ticks, 67);
    // The window is passed as open, so the choice rests on the other flags: won outranks the
    // stopped game. Without the win, the same flags give the blank frame, as in the close test.
    EXPECT_EQ(chooseFrame(true, game->won, false, game->running), FrameKind::ClosingScreen);
}

TEST_F(ApplicationTick, SpeedJustBelowTheGoalDoesNotWin) {
    Application* game = gltest::freshGame();
    currentSpeed = std::nextafter(winningSpeed, 0.0f);
    Queue queue;
    game->tick(0, queue.source());
    EXPECT_FALSE(game->won);
    EXPECT_TRUE(game->transitions.empty());
}

TEST_F(ApplicationTick, EveryEventReachesTheSceneObjectsEvenAsTheWinStarts) {
    World* world = gltest::freshWorld();
    Application* game = world->app;
    auto* player = world->ball();
    // Place, velocity and yaw are all moved off their start values, so the checks below can pass
    // only if the respawn reset them.
    player->body->getWorldTransform().setOrigin(btVector3(123, 45, 67));
    player->body->setLinearVelocity(btVector3(900, 0, 0));
    world->camera.yaw = 1.0f;

    // The win is judged on this value. By the end of the tick the speed reads about 0 again, so
    // the decision has to come before the new measurement.
    currentSpeed = 900.0f;
    Queue queue;
    queue.events = {keyPress(sf::Keyboard::R, true), closeRequest()};
    game->tick(0, queue.source());
    EXPECT_TRUE(game->won);
    EXPECT_FALSE(game->running);
    // The respawn ran before the world's tick, so this tick fell from the start point at rest.
    EXPECT_NEAR(player->position.x, 0.0f, 1e-3);
    EXPECT_NEAR(player->position.y, dropHeight, 1.0f);
    EXPECT_NEAR(currentSpeed, 0.0f, 1e-3);
    EXPECT_NEAR(world->camera.yaw, startYaw, 1e-6);
}

TEST_F(ApplicationTick, APassRunsAtMostOneTickAndRestartsTheClock) {
    Application* game = gltest::freshGame();
    sf::Clock clock;
    int tickCount = 0;
    sf::sleep(sf::milliseconds(35)); // three ticks' worth: lost time is not caught up
    game->pass(clock, tickCount);
    EXPECT_EQ(tickCount, 1);
    // Without a restart the clock would still show at least the 35 ms slept.
    EXPECT_LT(clock.getElapsedTime().asMilliseconds(), 10);
    // Called again at once, before a tick's worth of time has gone by, so the count stays at 1.
    game->pass(clock, tickCount);
    EXPECT_EQ(tickCount, 1);
}

TEST_F(ApplicationTick, TheWorldTicksThroughAFadeButNotOnTheTickThatCloses) {
    Application* game = gltest::freshGame();
    game->create(sf::VideoMode(320, 200, 32), "Kestavo close test", sf::Style::Close);
    game->world = new World(game);
    btRigidBody* ball = game->world->ball()->body;
    auto height = [ball] { return ball->getWorldTransform().getOrigin().y(); };
    Queue queue;
    queue.events = {closeRequest()};
    float lastHeight = height();
    int tick = 0;
    while (game->isOpen() && tick < 100) {
        // Taken before the tick, which changes both values. On the first tick there is no fade
        // either, but running is still true, so that one counts as an ordinary tick.
        const bool closing = game->transitions.empty() && !game->running;
        game->tick(tick++, queue.source());
        if (closing) {
            EXPECT_EQ(height(), lastHeight) << "the closing tick moved the world";
        } else {
            EXPECT_LT(height(), lastHeight) << "tick " << tick - 1 << " left it still";
        }
        // The ball is read even after the closing tick, so the world has to outlive the window's
        // closing.
        lastHeight = height();
    }
    EXPECT_FALSE(game->isOpen());
    EXPECT_EQ(tick, 42); // the close fade's 41 ticks, then the one that closes
}

TEST_F(ApplicationTick, OnlyAPressOfRRespawns) {
    World* world = gltest::freshWorld();
    auto* player = world->ball();
    // Same key code as a real press, only the type differs, so a handler that looked at the code
    // alone would respawn here.
    sf::Event released = keyPress(sf::Keyboard::R);
    released.type = sf::Event::KeyReleased;
    sf::Event typed{};
    typed.type = sf::Event::TextEntered;
    typed.text.unicode = 'r';
    struct Case {
        const char* name;
        sf::Event event;
        bool respawns;
    };
    for (const Case& c :
         {Case{"release of R", released, false},
          Case{"press of T", keyPress(sf::Keyboard::T), false}, Case{"text 'r'", typed, false},
          Case{"press of R", keyPress(sf::Keyboard::R), true},
          Case{"Shift+R", keyPress(sf::Keyboard::R, true), true}}) {
        // Moved away before each case, so a respawn in an earlier case cannot pass for one in this
        // case. No world tick runs in between, which is why the start point can be compared
        // exactly.
        player->body->getWorldTransform().setOrigin(btVector3(5, 6, 7));
        player->handleEvent(c.event);
        const btVector3 at = player->body->getWorldTransform().getOrigin();
        EXPECT_EQ(at == btVector3(0, dropHeight, 0), c.respawns) << c.name;
    }
}
