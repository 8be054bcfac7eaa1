#pragma once

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Clock.hpp>
#include <SFML/Window/Event.hpp>

#include <functional>
#include <vector>

class ResourceCache;
class Transition;
class World;

// The game window, and the owner of everything else in the game.
class Application : public sf::RenderWindow {
public:
    Application() = default;
    ~Application() override = default;

    // Start-up and the main loop; false only when the GL extension loader fails.
    bool run(char** argv);
    // Start-up alone: the window, the file system, the opening fade, the font and the world.
    bool start(char** argv);
    // One pass of the main loop: at most one tick, when the gate opens, then a frame.
    void pass(sf::Clock& clock, int& tickCount);
    void update(int tickCount);
    void render(float interpolation);

    void addTransition(int direction, float speed);
    void drawTransition(Transition* transition);
    // The four heads-up lines of a game frame, with SFML's GL states pushed.
    void drawHeadsUp();

    // The tick with its event source; update() reads the window's own queue.
    using EventSource = std::function<bool(sf::Event&)>;
    void tick(int tickCount, const EventSource& poll);
    // A close request or anything else a tick reads from the queue.
    void dispatchEvent(const sf::Event& event);

    std::vector<Transition*> transitions;
    ResourceCache* resources = nullptr;
    sf::Font* font = nullptr;
    World* world = nullptr;
    bool won = false;
    bool running = false;

private:
    void drawClosingScreen();
};
