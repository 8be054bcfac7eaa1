#pragma once

// The world's numbers, each in one place. The window's size and GL context are in
// app/WindowSize.h; what the game and the map tool agree on about the height file is in the
// heightfile library (heightfile/Format.h), of which the two below are the float forms.

#include "heightfile/Format.h"

// The landscape, centred on the origin, and the height the ball drops in from.
constexpr float landscapeWidth = static_cast<float>(heightfile::landscapeWidth);
constexpr float landscapeHalfWidth = landscapeWidth / 2.0f;
constexpr float dropHeight = static_cast<float>(heightfile::dropHeight);

// The fog the terrain's fragment program draws: exp(-(density * (1 - q / unitDepth))^2), q being
// the fragment's depth. The program reads the density from the GL's fog state and has the unit
// depth written in its text; a unit test holds the text to these numbers, so the culler, which
// computes where the fog turns white from them, sees what the screen shows.
constexpr float fogDensity = 0.3f;
constexpr float fogUnitDepth = 1500.0f;

// Speed (world units per second) at which the game is won; the wireframe is fully red there.
constexpr float winningSpeed = 850.0f;

// Vertices along each side of the unit grid every terrain patch draws.
constexpr unsigned gridVertices = 33;

// The level-of-detail tree: a patch is halved while the camera is within this many of the
// patch's own grid cells of its centre, at most this many times from the whole landscape.
constexpr double lodSplitCells = 80.0;
constexpr int lodDepth = 6;

// Bullet is asked for 1/8 s but allowed only four substeps of 1/60 s, so every tick simulates
// exactly 4/60 s of the world, however long the tick took.
constexpr float requestedTickSeconds = 0.125f;
constexpr int substepsPerTick = 4;
constexpr float substepSeconds = 1.0f / 60.0f;

// Downward, in world units per second squared.
constexpr float gravity = 9.8f;

// The ball: radius, mass, and the motion per substep beyond which Bullet sweeps a sphere a
// little smaller than the ball, so that at full speed it cannot tunnel through a bump.
constexpr float ballRadius = 10.0f;
constexpr float ballMass = 10.0f;
constexpr float ballSweepThreshold = 5.0f;
constexpr float ballSweepRadius = 9.0f;

// The push of W/A/S/D each tick, doubled with Shift, and the turn of the view per pixel the
// mouse moves while the right button is held.
constexpr float pushStrength = 5.0f;
constexpr float boostedPushStrength = 10.0f;
constexpr float turnPerPixel = 0.0025f;

// The camera's lens (vertical field of view, near and far planes) and its heading at the start
// and after a respawn, turned by a quarter turn of 1.57 for its right-hand side.
constexpr float cameraFieldOfViewDegrees = 65.0f;
constexpr float cameraNear = 1.0f;
constexpr float cameraFar = 50000.0f;
constexpr float startYaw = 3.14f;
constexpr float quarterTurn = 1.57f;
