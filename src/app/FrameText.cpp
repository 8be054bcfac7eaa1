/*
 * Formats with a stream's default six significant digits: 849.9999 reads "850".
 */
#include "app/FrameText.h"

#include <sstream>

std::string speedLine(float speed) {
    std::ostringstream text;
    text << "Speed: " << speed;
    return text.str();
}
