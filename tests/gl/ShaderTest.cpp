#include "GlTestEnvironment.h"

#include "app/Application.h"
#include "app/WindowSize.h"
#include "terrain/PatchCuller.h"
#include "terrain/Terrain.h"
#include "world/ShaderProgram.h"
#include "world/World.h"
#include "world/WorldConstants.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace {

GLint programInt(GLuint program, GLenum what) {
    GLint value = -1;
    glGetProgramiv(program, what, &value);
    return value;
}

GLint currentProgram() {
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

// Selects the terrain program with the game's fog and projection, an identity view and the
// whole unit square as the patch, without heights.
void useFlatTerrainProgram(const ShaderProgram& terrain) {
    const glm::mat4 projection =
        glm::perspective(glm::radians(cameraFieldOfViewDegrees),
                         static_cast<float>(windowWidth) / windowHeight, cameraNear, cameraFar);
    glUseProgram(terrain.program);
    setUniform(terrain, "u_PMatrix", projection);
    setUniform(terrain, "u_VMatrix", glm::mat4(1.0f));
    setUniform(terrain, "u_Scale", 1.0f);
    setUniform(terrain, "u_MinX", 0.0f);
    setUniform(terrain, "u_MinZ", 0.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0); // no heights: the unit square stays flat
    glFogf(GL_FOG_DENSITY, fogDensity);
}

// Clears to black and draws the unit square turned to face the eye, filling the view, where the
// fog's depth (gl_FragCoord.z / gl_FragCoord.w) is q.
void drawFacingSquareAt(const ShaderProgram& terrain, float q) {
    // The eye depth whose window depth times w is q.
    const float depth = q * ((cameraFar - cameraNear) / cameraFar) + cameraNear;
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -depth));
    model = glm::rotate(model, glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    model = glm::scale(model, glm::vec3(4.0f * depth, 1.0f, 4.0f * depth));
    model = glm::translate(model, glm::vec3(-0.5f, 0.0f, -0.5f));
    setUniform(terrain, "u_MMatrix", model);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glVertex4f(0, 1, 0, 1);
    glVertex4f(1, 1, 0, 1);
    glVertex4f(1, 1, 1, 1);
    glVertex4f(0, 1, 1, 1);
    glEnd();
}

} // namespace

TEST(Shaders, BothProgramsBuildSilently) {
    World* world = nullptr;
    const std::string output = gltest::captureStdout([&] { world = gltest::freshWorld(); });
    EXPECT_EQ(output, "");
    for (ShaderProgram* program : world->programs) {
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(programInt(program->program, GL_LINK_STATUS), GL_TRUE);
        EXPECT_EQ(programInt(program->program, GL_ATTACHED_SHADERS), 2);
    }
    // The terrain program has every uniform the game assigns.
    const GLuint terrain = world->programs[World::terrainProgram]->program;
    for (const char* name : {"u_PMatrix", "u_VMatrix", "u_MMatrix", "u_Scale", "u_MinX", "u_MinZ",
                             "u_HeightTex", "u_Color"}) {
        EXPECT_GE(glGetUniformLocation(terrain, name), 0) << name;
    }
}

TEST(Shaders, ABrokenStagePrintsItsLogOnceAndIsLeftOut) {
    gltest::window().setActive(true);
    ShaderProgram record{&gltest::window(), glCreateProgram()};
    // The #error line puts its text, format directives and all, into the compile log, which
    // must reach the output as text.
    const std::string output = gltest::captureStdout([&] {
        compileShader(record, "#error %n %s %d\nvoid main(){ gl_Position = vec4(0); }",
                      GL_VERTEX_SHADER);
        compileShader(record, "void main(){gl_FragColor = vec4(0,0,1,1);}", GL_FRAGMENT_SHADER);
        glLinkProgram(record.program);
    });
    EXPECT_NE(output.find("%n %s %d"), std::string::npos) << output;
    EXPECT_EQ(output.find('\0'), std::string::npos);
    EXPECT_EQ(programInt(record.program, GL_ATTACHED_SHADERS), 1);

    // The program can still be selected and given uniforms without output or crash.
    const std::string later = gltest::captureStdout([&] {
        glUseProgram(record.program);
        setUniform(record, "u_PMatrix", glm::mat4(1.0f));
        glUseProgram(0);
    });
    EXPECT_EQ(later, "");
}

TEST(Shaders, NoProgramIsCurrentAfterATickOrAFrame) {
    World* world = gltest::freshWorld();
    glUseProgram(world->programs[World::terrainProgram]->program);
    world->update(0);
    EXPECT_EQ(currentProgram(), 0);
    glUseProgram(world->programs[World::flatProgram]->program);
    world->render(0.0f);
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST(Shaders, TheFrameSetsTheFogDensityTheCullerAssumes) {
    World* world = gltest::freshWorld();
    glFogf(GL_FOG_DENSITY, 0.0f);
    world->render(0.0f);
    GLfloat density = -1.0f;
    glGetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_EQ(density, fogDensity);
}

TEST(Shaders, FogLeavesTheColourAt1500AndWhitensItBy15000) {
    World* world = gltest::freshWorld();
    useFlatTerrainProgram(*world->programs[World::terrainProgram]);
    setUniform(*world->programs[World::terrainProgram], "u_Color", 0.2f, 0.4f, 0.6f, 1.0f);
    glViewport(0, 0, windowWidth, windowHeight);
    struct Case {
        float q; // gl_FragCoord.z / gl_FragCoord.w, what the fog is computed from
        int r, g, b;
    };
    for (const Case& c :
         {Case{fogUnitDepth, 51, 102, 153}, Case{10 * fogUnitDepth, 255, 255, 255}}) {
        drawFacingSquareAt(*world->programs[World::terrainProgram], c.q);
        unsigned char pixel[4] = {};
        glReadPixels(windowWidth / 2, windowHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        if (c.r == 255) {
            // Nearly white: within one step of it in every channel.
            EXPECT_GE(pixel[0], 254) << c.q;
            EXPECT_GE(pixel[1], 254) << c.q;
            EXPECT_GE(pixel[2], 254) << c.q;
        } else {
            EXPECT_EQ(pixel[0], c.r) << c.q;
            EXPECT_EQ(pixel[1], c.g) << c.q;
            EXPECT_EQ(pixel[2], c.b) << c.q;
        }
    }
    glUseProgram(0);
}

TEST(Shaders, BeyondTheWhiteFogDepthEveryChannelIsExactlyOne) {
    // Drawn into a float colour buffer, which keeps what the fragment stage wrote: exactly 1.0 is
    // 255 however the GL converts or dithers, anything less may not be.
    World* world = gltest::freshWorld();
    GLuint framebuffer = 0, colour = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, 8, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE);
    glViewport(0, 0, 8, 8);
    useFlatTerrainProgram(*world->programs[World::terrainProgram]);
    for (float speed : {0.0f, 425.0f, 850.0f, 1300.0f}) {
        const glm::vec4 c = terrainColor(speed);
        setUniform(*world->programs[World::terrainProgram], "u_Color", c.r, c.g, c.b, c.a);
        drawFacingSquareAt(*world->programs[World::terrainProgram], whiteFogDepth(c));
        float pixel[4] = {};
        glReadPixels(4, 4, 1, 1, GL_RGBA, GL_FLOAT, pixel);
        EXPECT_EQ(pixel[0], 1.0f) << speed;
        EXPECT_EQ(pixel[1], 1.0f) << speed;
        EXPECT_EQ(pixel[2], 1.0f) << speed;
    }
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glViewport(0, 0, windowWidth, windowHeight);
}
