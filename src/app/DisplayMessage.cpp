/*
 * Turns a display or OpenGL start-up failure into one line of text starting with "kestavo:", which
 * gives the cause first and a remedy after a semicolon or colon. The functions keep no state and
 * print nothing, so the caller decides where the line goes. Remedies that several failures share
 * are held as constants, and an indirect-rendering request gets its own remedy because changing
 * the session would not cure it.
 */
#include "app/DisplayMessage.h"

namespace {

// Both remedies follow a semicolon or colon inside a longer sentence, hence the lower case and the
// missing full stop.
const char* const needsSession = "the game needs a desktop session to show its window";
const char* const tryOpenGl =
    "start the game in a desktop session on this machine, or over ssh with trusted forwarding "
    "(ssh -Y)";

// Escapes nothing, so the text must already be fit for a terminal, as the hold's display field
// promises.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

std::string displayProblemLine(const DisplayHold& hold, int patienceMs) {
    // Integer division drops the remainder: 2500 ms reads "2 s", and anything below 1000 reads "0
    // s".
    const std::string seconds = std::to_string(patienceMs / 1000) + " s";
    const std::string display = quoted(hold.display);
    switch (hold.state) {
    case DisplayState::Held:
        return {};
    case DisplayState::Missing:
        if (hold.display.empty()) {
            // The std::string is needed because two C strings cannot be joined with +.
            return std::string("kestavo: cannot open the display: DISPLAY is not set; ") +
                   needsSession;
        }
        return "kestavo: cannot open the display " + display + " (" +
               (hold.found.empty() ? "no X server answered" : hold.found) + "); " + needsSession;
    case DisplayState::Refused:
        return std::string("kestavo: the display refused the connection (") +
               (hold.reason.empty() ? "it gave no reason" : hold.reason) +
               "); start the game as the desktop's user, with its XAUTHORITY";
    case DisplayState::Silent:
        // Silent has two forms: with `found` filled in, the line names what took too long; without
        // it, the connection was accepted but no answer came.
        if (!hold.found.empty()) {
            return "kestavo: cannot open the display " + display + " (" + hold.found +
                   " took over " + seconds + "); " + needsSession;
        }
        return "kestavo: the display accepted the connection but did not answer within " + seconds +
               "; the game needs a desktop session whose X server responds";
    case DisplayState::NoScreen:
        return "kestavo: the display " + display + " names screen " + std::to_string(hold.screen) +
               ", but its X server has " + std::to_string(hold.screens) +
               (hold.screens == 1 ? " screen" : " screens") +
               "; name one it has in DISPLAY, such as screen 0";
    case DisplayState::NoGlx:
        return "kestavo: the display " + display +
               " offers no OpenGL (its X server has no GLX, or hides it from this client, as "
               "untrusted ssh -X forwarding does); " +
               tryOpenGl;
    case DisplayState::NoGlContext:
        // Tested first, since unsetting the variable is then the remedy, not another session.
        if (hold.indirect) {
            return "kestavo: the display " + display +
                   " would not make an OpenGL context for the game: LIBGL_ALWAYS_INDIRECT asks "
                   "for indirect rendering, which its X server refuses; unset "
                   "LIBGL_ALWAYS_INDIRECT";
        }
        return "kestavo: the display " + display +
               " would not make an OpenGL context for the game; " + tryOpenGl;
    case DisplayState::NoGlVisual:
        return "kestavo: the display " + display +
               " has GLX but no double-buffered RGBA visual for the game's window; " + tryOpenGl;
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new state is left out.
    return {};
}

std::string displayLostLine(const DisplayHold& hold) {
    const std::string line =
        "kestavo: the display " + quoted(hold.display) + " closed the game's connection";
    if (hold.indirect) {
        return line + ": LIBGL_ALWAYS_INDIRECT asks for indirect rendering, which its X server "
                      "may not serve; unset LIBGL_ALWAYS_INDIRECT";
    }
    return line + " (its X server stopped, or dropped the game); " + needsSession;
}

std::string glStartProblemLine(const std::string& loaderError, bool indirect) {
    // Left open after "needs" so that either branch can finish the sentence.
    std::string line = "kestavo: OpenGL did not start (" + loaderError + "); the game needs ";
    if (indirect) {
        return line + "direct rendering, and LIBGL_ALWAYS_INDIRECT asks for indirect: unset it";
    }
    return line + "OpenGL 2.0: " + tryOpenGl;
}
