#include "GlTestEnvironment.h"

#include "app/Application.h"
#include "world/ShaderProgram.h"
#include "world/World.h"

#include <GL/glew.h>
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

} // namespace

TEST(Shaders, BothProgramsBuildSilently) {
    World* world = nullptr;
    const std::string output = gltest::captureStdout([&] { world = gltest::freshWorld(); });
    EXPECT_EQ(output, "");
    for (ShaderProgram* program : world->programs) {
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->app, world->app);
        EXPECT_EQ(programInt(program->program, GL_LINK_STATUS), GL_TRUE);
        EXPECT_EQ(programInt(program->program, GL_ATTACHED_SHADERS), 2);
    }
    // The terrain program has every uniform the game assigns.
    const GLuint terrain = world->programs[1]->program;
    for (const char* name : {"u_PMatrix", "u_VMatrix", "u_MMatrix", "u_Scale", "u_MinX", "u_MinZ",
                             "u_HeightTex", "u_Color"})
        EXPECT_GE(glGetUniformLocation(terrain, name), 0) << name;
}

TEST(Shaders, ABrokenStagePrintsItsLogOnceAndIsLeftOut) {
    gltest::window().setActive(true);
    ShaderProgram record{&gltest::window(), glCreateProgram()};
    // A format directive in the source must reach the output as text.
    const std::string output = gltest::captureStdout([&] {
        compileShader(record, "void main(){ gl_Position = vec4(%n%s); }", GL_VERTEX_SHADER);
        compileShader(record, "void main(){gl_FragColor = vec4(0,0,1,1);}", GL_FRAGMENT_SHADER);
        glLinkProgram(record.program);
    });
    EXPECT_FALSE(output.empty());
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
    glUseProgram(world->programs[1]->program);
    world->update(0);
    EXPECT_EQ(currentProgram(), 0);
    glUseProgram(world->programs[0]->program);
    world->render(0.0f);
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}
