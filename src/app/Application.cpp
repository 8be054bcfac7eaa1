/*
 * Runs the game from opening its window to closing it: run calls start once, then pass until the
 * window is closed, and a pass makes at most one tick before it calls render. Ticks and frames
 * share the transitions list, which is also a gate: while a fade is in it, tick reads no events
 * and checks neither the speed goal nor a pending close. An ending thus has two stages, a fade-out
 * first and then close, called from tick or from drawClosingScreen.
 */
#include "app/Application.h"

#include "app/DisplayMessage.h"
#include "app/FrameText.h"
#include "app/GameRules.h"
#include "app/HeadsUpLayout.h"
#include "app/LineCollector.h"
#include "app/ProblemBox.h"
#include "app/Transition.h"
#include "app/WindowPlacement.h"
#include "app/WindowSize.h"
#include "resources/Buffer.h"
#include "resources/ResourceCache.h"
#include "world/CurrentSpeed.h"
#include "world/IObject.h"
#include "world/World.h"

#include <GL/glew.h>

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/View.hpp>
#include <SFML/System/Clock.hpp>
#include <SFML/System/Sleep.hpp>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Fade speeds: a fade's opacity moves by about speed / 100 a tick, so the opening fade-in and the
// fade after a close request take 41 ticks and the winning fade-out 67.
constexpr float openingFadeSpeed = 2.5f;
constexpr float winningFadeSpeed = 1.5f;
constexpr float closeRequestFadeSpeed = 2.5f;
// How long the closing line stays on screen after a win.
constexpr float closingScreenSeconds = 3.f;
// How long a game that ends waits for its start-up problems to reach the desktop.
constexpr int problemsPatienceMs = 2000;

// sf::Text keeps a pointer to the font, not a copy, so the font must outlive the returned text.
sf::Text makeText(const sf::String& string, const sf::Font* font, unsigned size) {
    sf::Text text;
    text.setString(string);
    text.setCharacterSize(size);
    // Without a font the text stays empty on screen, which is what a missing fon.ttf means.
    if (font) {
        text.setFont(*font);
    }
    return text;
}

} // namespace

bool Application::run(char** argv) {
    bool started = false;
    std::vector<std::string> problems;
    {
        // The inner scope confines the collector to start-up; its lines are copied out before it
        // is destroyed.
        const LineCollector said(std::cerr);
        started = start(argv);
        problems = said.lines();
    }
    // Before the first tick, so the opening fade and the fall wait for the player.
    if (!problems.empty()) {
        // start can fail with the window already open, as when glewInit fails, so the handle
        // depends on isOpen and not on started.
        showProblemBox(isOpen() ? getSystemHandle() : sf::WindowHandle{}, problems);
    }
    if (!started) {
        settleProblemBox(problemsPatienceMs);
        return false;
    }
    sf::Clock clock;
    int tickCount = 0;
    while (isOpen()) {
        pass(clock, tickCount);
    }
    settleProblemBox(problemsPatienceMs);
    return true;
}

// The order matters: create makes the GL context glewInit needs, and glewInit must load the GL
// functions before World is built. A failed mount or a missing font is reported and start goes on;
// a failed glewInit ends it.
bool Application::start(char** argv) {
    create(windowVideoMode(), "Kestavo", sf::Style::Close, windowContextSettings());
    placeWindow(*this);

    resources = new ResourceCache(this);
    if (!resources->mount(argv[0])) {
        std::cerr << "kestavo: the game's file system did not start (it needs to know the "
                     "game's folder and a home folder); no file can be read\n";
    }

    addTransition(fadeIn, openingFadeSpeed);
    setVerticalSyncEnabled(true);

    if (Buffer* fontFile = resources->get("fon.ttf")) {
        font = new sf::Font;
        // SFML goes on reading glyphs from this memory after the call, so the buffer must live as
        // long as the font.
        font->loadFromMemory(fontFile->data.data(), fontFile->data.size());
    } else {
        std::cerr << "kestavo: fon.ttf was not found beside the game or in data/; no text is "
                     "shown\n";
    }

    const GLenum loader = glewInit();
    if (loader != GLEW_OK) {
        const char* indirect = std::getenv("LIBGL_ALWAYS_INDIRECT");
        std::cerr << glStartProblemLine(reinterpret_cast<const char*>(glewGetErrorString(loader)),
                                        indirect && *indirect && std::string(indirect) != "0")
                  << '\n';
        return false;
    }

    world = new World(this);
    won = false;
    running = true;
    return true;
}

void Application::pass(sf::Clock& clock, int& tickCount) {
    // The clock restarts only on a tick, so passes that merely render let the elapsed time grow
    // until gateTick grants one. A long pass is followed by one tick, not several, since the
    // restart drops the surplus.
    const LoopStep step = gateTick(clock.getElapsedTime().asMilliseconds());
    if (step.tick) {
        clock.restart();
        update(tickCount);
        ++tickCount;
    }
    render(step.interpolation);
}

void Application::update(int tickCount) {
    tick(tickCount, [this](sf::Event& event) { return pollEvent(event); });
}

void Application::tick(int tickCount, const EventSource& poll) {
    if (transitions.empty()) {
        // A close request clears running and starts a fade, so this is reached once the list is
        // empty again.
        if (!running) {
            close();
            return;
        }
        // Events are still read in the winning tick: a Closed among them clears running, but
        // addTransition refuses its fade because the winning one is already listed.
        if (speedGoalReached(currentSpeed)) {
            addTransition(fadeOut, winningFadeSpeed);
            won = true;
        }
        sf::Event event;
        while (poll(event)) {
            dispatchEvent(event);
        }
    }
    advanceTransitions(transitions);
    if (world) {
        world->update(tickCount);
    }
}

void Application::dispatchEvent(const sf::Event& event) {
    if (event.type == sf::Event::Closed) {
        addTransition(fadeOut, closeRequestFadeSpeed);
        running = false;
    }
    if (world) {
        for (IObject* object : world->objects) {
            object->handleEvent(event);
        }
    }
}

void Application::render(float interpolation) {
    const FrameKind kind = chooseFrame(isOpen(), won, !transitions.empty(), running);
    if (kind == FrameKind::Nothing) {
        return;
    }
    if (kind == FrameKind::ClosingScreen) {
        drawClosingScreen();
        return;
    }

    const sf::Vector2u size = getSize();
    setView(
        sf::View(sf::FloatRect(0.f, 0.f, static_cast<float>(size.x), static_cast<float>(size.y))));

    if (kind == FrameKind::Blank) {
        clear(sf::Color::Black);
        display();
        return;
    }

    clear(sf::Color::White);
    if (world) {
        world->render(interpolation);
    }
    // Saves the GL state around SFML's drawing so that it does not disturb the world's. Fades come
    // after the text in order to cover it too.
    pushGLStates();
    drawHeadsUp();
    for (Transition* fade : transitions) {
        drawTransition(fade);
    }
    popGLStates();
    display();
}

void Application::drawHeadsUp() {
    for (const HeadsUpLine& line : headsUpLines) {
        // A line with null text stands for the speed, formatted anew each frame.
        sf::Text text =
            makeText(line.text ? sf::String(line.text) : sf::String(speedLine(currentSpeed)), font,
                     line.size);
        text.setFillColor(sf::Color::Black);
        text.setPosition(line.x, line.y);
        draw(text, sf::RenderStates::Default);
    }
}

void Application::drawClosingScreen() {
    clear(sf::Color::Black);
    pushGLStates();
    {
        const sf::Vector2u size = getSize();
        sf::Text text = makeText(closingLine.text, font, closingLine.size);
        // The layout's x and y count back from the right and bottom edges: in a window 1024 wide,
        // an x of 200 gives 824.
        text.setPosition(static_cast<float>(static_cast<double>(size.x) - closingLine.x),
                         static_cast<float>(static_cast<double>(size.y) - closingLine.y));
        text.setStyle(sf::Text::Italic);
        text.setFillColor(sf::Color::White);
        draw(text, sf::RenderStates::Default);
    }
    popGLStates();
    display();
    // Blocks the loop, so display must come first for the line to be seen; close then ends the
    // loop in run.
    sf::sleep(sf::seconds(closingScreenSeconds));
    close();
}

void Application::addTransition(int direction, float speed) {
    // A fade asked for while another is listed is dropped, not queued.
    if (!transitions.empty()) {
        return;
    }
    transitions.push_back(new Transition(direction, speed));
}

void Application::drawTransition(Transition* transition) {
    const sf::Vector2u size = getSize();
    // Set on each draw so the rectangle covers the window at its present size.
    transition->setSize(sf::Vector2f(static_cast<float>(size.x), static_cast<float>(size.y)));
    transition->setFillColor(sf::Color(0, 0, 0, alphaByte(transition->progress)));
    draw(*transition, sf::RenderStates::Default);
}
