/*
 * Defines the shared speed that Camera::step writes and Terrain's colour reads.
 */
#include "world/CurrentSpeed.h"

float currentSpeed = 0.0f;
