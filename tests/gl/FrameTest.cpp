/*
 * Checks two screens drawn by the game: the heads-up text, compared pixel by pixel with a second
 * drawing made by the test, and the closing screen, timed until its window closes. The first uses
 * the shared window and has to put back the state it borrows.
 */
#include "GlTestEnvironment.h"

#include "app/Application.h"
#include "world/CurrentSpeed.h"

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/System/Clock.hpp>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

TEST(Frame, HeadsUpShowsTheFourLinesAtTheirSizesAndPlaces) {
    sf::Font font;
    ASSERT_TRUE(font.loadFromFile(KESTAVO_FONT));
    Application& window = gltest::window();
    window.font = &font;
    currentSpeed = 12.5f;
    window.clear(sf::Color::White);
    // SFML changes GL state as it draws text, so the shared window's state is saved and restored
    // around it.
    window.pushGLStates();
    window.drawHeadsUp();
    window.popGLStates();
    const std::vector<unsigned char> drawn = gltest::readPixels();

    // The same lines drawn here from the game's stated layout: black, regular, in this order.
    struct Line {
        const char* text;
        unsigned size;
        float x, y;
    };
    window.clear(sf::Color::White);
    window.pushGLStates();
    for (const Line& line :
         {Line{"Speed: 12.5", 25, 10, 6}, Line{"You must reach 850 km/h to win!", 12, 10, 40},
          Line{"- Press LShift to travel faster", 10, 10, 58},
          Line{"- Press R to respawn", 10, 10, 74}}) {
        sf::Text text(line.text, font, line.size);
        text.setFillColor(sf::Color::Black);
        text.setPosition(line.x, line.y);
        window.draw(text);
    }
    window.popGLStates();
    const std::vector<unsigned char> expected = gltest::readPixels();
    // The font is local to this test, so the shared window must not keep its address.
    window.font = nullptr;
    currentSpeed = 0.0f;

    std::size_t differing = 0, dark = 0;
    for (std::size_t i = 0; i < drawn.size(); i += 4) {
        // Four bytes a pixel; alpha is left out of the comparison.
        differing += drawn[i] != expected[i] || drawn[i + 1] != expected[i + 1] ||
                     drawn[i + 2] != expected[i + 2];
        dark += expected[i] < 128;
    }
    // Two blank frames would match as well, so the expected one must hold enough dark pixels.
    EXPECT_GT(dark, 500u) << "the lines should show";
    EXPECT_EQ(differing, 0u);
}

TEST(Frame, TheClosingScreenPausesThreeSecondsThenClosesTheWindow) {
    Application* game = gltest::freshGame();
    game->create(sf::VideoMode(320, 200, 32), "Kestavo closing test", sf::Style::Close);
    game->won = true;
    // A won game that has stopped running is what selects the closing screen.
    game->running = false;
    const sf::Clock clock;
    game->render(0.0f);
    // A sleep of three seconds: a loaded machine can make it longer, never shorter.
    EXPECT_GE(clock.getElapsedTime().asMilliseconds(), 3000);
    EXPECT_FALSE(game->isOpen());
    gltest::window().setActive(true);
}
