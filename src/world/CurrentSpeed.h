#pragma once

// The ball's speed in world units per second, measured by the camera step every tick.
extern float currentSpeed;
