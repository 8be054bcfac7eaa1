#pragma once

// The world's numbers, each in one place. The window's size and GL context are in
// app/WindowSize.h, the root of the level-of-detail tree in terrain/PatchTree.h, and what the
// game and the map tool share about the height file in terrain/HeightFileFormat.h.

#include "terrain/HeightFileFormat.h"

// The landscape: a square of this width centred on the origin, every map stretched over it.
constexpr float landscapeWidth = static_cast<float>(heightfile::landscapeWidth);
constexpr float landscapeHalfWidth = landscapeWidth / 2.0f;

// The ball drops in at the landscape's centre from this height.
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

// Bullet is asked for 1/8 s but allowed only four substeps of 1/60 s, so every tick simulates
// exactly 4/60 s of the world, however long the tick took.
constexpr float requestedTickSeconds = 0.125f;
constexpr int substepsPerTick = 4;
constexpr float substepSeconds = 1.0f / 60.0f;

// The camera's lens (vertical field of view, near and far planes) and its heading at the start
// and after a respawn, turned by a quarter turn of 1.57 for its right-hand side.
constexpr float cameraFieldOfViewDegrees = 65.0f;
constexpr float cameraNear = 1.0f;
constexpr float cameraFar = 50000.0f;
constexpr float startYaw = 3.14f;
constexpr float quarterTurn = 1.57f;
