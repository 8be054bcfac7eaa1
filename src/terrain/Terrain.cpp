#include "terrain/Terrain.h"

#include "app/Application.h"
#include "resources/Buffer.h"
#include "resources/ResourceCache.h"
#include "terrain/HeightData.h"
#include "terrain/HeightTextureSupport.h"
#include "terrain/PatchCuller.h"
#include "terrain/PatchTree.h"
#include "terrain/RepairedHeightFile.h"
#include "world/CurrentSpeed.h"
#include "world/ShaderProgram.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace {
constexpr int patchesPerFlush = 4;
} // namespace

Terrain::Terrain(Application* app, const glm::vec3& position, glm::vec3 scale)
    : IObject(app, position, scale), heightTexture(0), gridSize(0) {
    buildGrid();
    loadHeightTexture();
}

void Terrain::handleEvent(const sf::Event&) {}

void Terrain::update(int) {}

void Terrain::buildGrid() {
    constexpr int cells = gridVertices - 1;
    for (int i = 0; i <= cells; ++i) {
        for (int j = 0; j <= cells; ++j) {
            vertices.emplace_back(i / float{cells}, 1.0f, j / float{cells}, 1.0f);
        }
    }
    for (int v = 0; v < cells; ++v) {
        for (int u = 0; u < cells; ++u) {
            const auto a = static_cast<std::uint16_t>(u * gridVertices + v);
            const auto b = static_cast<std::uint16_t>((u + 1) * gridVertices + v);
            const auto c = static_cast<std::uint16_t>(b + 1);
            const auto d = static_cast<std::uint16_t>(a + 1);
            indices.insert(indices.end(), {a, c, b, a, d, c});
        }
    }
    gridSize = gridVertices;
}

void Terrain::loadHeightTexture() {
    const HeightFile file = getHeightFile(*app->resources);
    const Buffer* heights = file.buffer;
    if (!heights) {
        return;
    }
    // One sample is a valid 1 by 1 texture: the landscape is then a plane at that height.
    const int side = file.side;
    if (side < 1) {
        return; // the world says so when it looks for ground
    }

    HeightTextureSupport support;
    support.floatTextures = GLEW_ARB_texture_float || GLEW_VERSION_3_0;
    glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, &support.vertexTextureUnits);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &support.largestTexture);
    const std::string problem = heightTextureProblem(support, side);
    if (!problem.empty()) {
        std::cerr << problem << '\n';
        return;
    }
    // A map wider than the GL's textures is held at the widest they go. Kept for good, like the
    // file's bytes: the ground may read them in place.
    const int held = heldTextureSide(support, side);
    const auto* texels = reinterpret_cast<const float*>(heights->data.data());
    if (held != side) {
        texels = (new std::vector<float>(resampledHeights(texels, side, held)))->data();
    }

    // Errors left by earlier calls would be taken for the upload's own.
    for (int stale = 0; stale < 16 && glGetError() != GL_NO_ERROR; ++stale) {
    }
    glGenTextures(1, &heightTexture);
    glBindTexture(GL_TEXTURE_2D, heightTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE32F_ARB, held, held, 0, GL_LUMINANCE, GL_FLOAT,
                 texels);
    const GLenum uploadError = glGetError();
    GLint heldWidth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &heldWidth);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    // The bounds follow what the GPU holds: without the texture the program draws 0 everywhere,
    // and bounds from the file would cull patches that show.
    if (uploadError != GL_NO_ERROR || heldWidth != held) {
        std::cerr << "kestavo: the GL did not take the " << held << " by " << held
                  << " height texture (GL error 0x" << std::hex << uploadError << std::dec
                  << "); the ground is drawn and felt flat\n";
        return;
    }
    if (held != side) {
        std::cerr << resampledLine(side, held) << '\n';
    }
    heightBounds = HeightBounds(texels, held);
    heldHeights = texels;
    heldSide = held;
    heightsShown = true;
}

glm::vec4 terrainColor(float speed) {
    const float f = std::fabs(static_cast<float>(static_cast<double>(speed) / winningSpeed));
    return glm::vec4(f, 0.0f, 1.0f - f, 1.0f);
}

void Terrain::draw(float) {
    ShaderProgram* program = app->world->programs[World::terrainProgram];
    if (!program) {
        return;
    }
    glUseProgram(program->program);
    setUniform(*program, "u_MMatrix", getModelMatrix());
    const glm::vec4 color = terrainColor(currentSpeed);
    setUniform(*program, "u_Color", color.r, color.g, color.b, color.a);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, heightTexture);
    setUniform(*program, "u_HeightTex", 0);
    glPolygonMode(GL_FRONT, GL_LINE);
    drawPatch(*program, rootPatch);
    glPolygonMode(GL_FRONT, GL_FILL);
}

void Terrain::drawPatch(const ShaderProgram& program, const Patch& root) {
    const glm::vec3& eye = app->world->camera.position;
    const PatchTree tree(eye.x, eye.z, scale.x, scale.z, gridSize);
    const PatchCuller culler(app->world->viewProjection, getModelMatrix(),
                             whiteFogDepth(terrainColor(currentSpeed)));
    int drawn = 0;
    tree.visit(root, [&](const Patch& patch) {
        if (culling && !culler.mayShow(patch, heightBounds.span(patch))) {
            return;
        }
        setUniform(program, "u_Scale", patch.size);
        setUniform(program, "u_MinX", patch.minX);
        setUniform(program, "u_MinZ", patch.minZ);
        drawGrid();
        if (afterPatchDraw) {
            afterPatchDraw();
        }
        // A software GL rasterises what it has gathered only when flushed; flushing every few
        // patches lets it draw them while the next ones are still being set up.
        if (++drawn % patchesPerFlush == 0) {
            glFlush();
        }
    });
}

void Terrain::drawGrid() const {
    if (!vertices.empty()) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(4, GL_FLOAT, 0, vertices.data());
    }
    if (!texCoords.empty()) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT,
                   indices.data());
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
