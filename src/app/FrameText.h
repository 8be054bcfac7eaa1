#pragma once

#include <string>

// The heads-up speed line: "Speed: " and the value as a default output stream writes a float.
std::string speedLine(float speed);
