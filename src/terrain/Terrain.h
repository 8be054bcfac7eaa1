#pragma once

#include "terrain/HeightBounds.h"
#include "world/IObject.h"

#include <GL/glew.h>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <functional>
#include <vector>

struct Patch;
struct ShaderProgram;

// The landscape: one gridVertices-square unit grid drawn once per level-of-detail patch, lifted on
// the GPU by a float texture holding every height sample.
class Terrain : public IObject {
public:
    Terrain(Application* app, const glm::vec3& position, glm::vec3 scale);
    ~Terrain() override = default;

    void handleEvent(const sf::Event& event) override;
    void update(int tickCount) override;
    void draw(float interpolation) override;

    // Draws the patches of `root` the level of detail selects and the culler keeps.
    void drawPatch(const ShaderProgram& program, const Patch& root);
    void buildGrid();
    void loadHeightTexture();
    void drawGrid() const;

    std::vector<std::uint16_t> indices;
    std::vector<glm::vec4> vertices;
    std::vector<glm::vec2> texCoords;
    GLuint heightTexture;
    unsigned gridSize;
    // Where the drawn heights lie, patch by patch, for skipping patches that cannot show.
    HeightBounds heightBounds;
    // Whether the GL holds the heights, so the landscape is drawn with its hills; without them
    // it is drawn flat, and the world makes the ground it feels flat too.
    bool heightsShown = false;
    // The heights the GL holds, which the ground is felt from: the file's samples in place, or
    // the map resampled to the widest texture the GL takes; null while heightsShown is false.
    const float* heldHeights = nullptr;
    int heldSide = 0;
    // Off, every patch the level of detail selects is drawn (the same picture, more work).
    bool culling = true;
    // Called after each patch's draw call, its uniforms still set, so tests can read what the GL
    // drew with.
    std::function<void()> afterPatchDraw;
};

// The wireframe colour for a speed: blue at rest, red at the winning speed, not clamped.
glm::vec4 terrainColor(float speed);
