#pragma once

// Where the game writes its text. The tests hold their own copy of these texts, sizes and places
// (tests/gl/FrameTest.cpp, tests/harness/heads_up.py), so a change here fails them until they
// agree.
struct HeadsUpLine {
    const char* text; // null for the speed line, which is written anew every frame
    unsigned size;    // character size in pixels
    float x;
    float y;
};

// Top-left corners in window pixels, drawn in this order.
constexpr HeadsUpLine headsUpLines[] = {
    {nullptr, 25, 10.f, 6.f},
    {"You must reach 850 km/h to win!", 12, 10.f, 40.f},
    {"- Press LShift to travel faster", 10, 10.f, 58.f},
    {"- Press R to respawn", 10, 10.f, 74.f},
};

// Its x and y count back from the window's right and bottom edges.
constexpr HeadsUpLine closingLine = {"See You Space Cowboy...", 42, 500.f, 64.f};
