/*
 * Turns GLSL text into a linked GL program and sets its uniforms. createShaderProgram sends one
 * new record through compileShader for each stage, then links whatever was attached. The
 * setUniform overloads pick the GL call from the argument's type.
 */
#include "world/ShaderProgram.h"

#include <glm/gtc/type_ptr.hpp>

#include <cstdio>
#include <vector>

void compileShader(ShaderProgram& target, const char* source, GLenum type) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) {
        glAttachShader(target.program, shader);
        return;
    }
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // Clamped before the cast below, where a negative length would wrap to a huge size or an empty
    // buffer.
    if (length < 0) {
        length = 0;
    }
    // The extra zero byte keeps the text terminated: a length of 0 still gives fputs a valid empty
    // string.
    std::vector<char> log(static_cast<std::size_t>(length) + 1, '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    // The log is the GL's text: written as it stands, never used as a format.
    std::fputs(log.data(), stdout);
    std::fflush(stdout);
}

ShaderProgram* createShaderProgram(Application* app, const char* vertexSource,
                                   const char* fragmentSource) {
    auto* record = new ShaderProgram{app, glCreateProgram()};
    compileShader(*record, vertexSource, GL_VERTEX_SHADER);
    compileShader(*record, fragmentSource, GL_FRAGMENT_SHADER);
    glLinkProgram(record->program);
    return record;
}

// GL_FALSE means no transpose, as glm already stores matrices by column.
void setUniform(const ShaderProgram& target, const char* name, const glm::mat4& value) {
    glUniformMatrix4fv(glGetUniformLocation(target.program, name), 1, GL_FALSE,
                       glm::value_ptr(value));
}

void setUniform(const ShaderProgram& target, const char* name, float x, float y, float z, float w) {
    glUniform4f(glGetUniformLocation(target.program, name), x, y, z, w);
}

// Samplers need this overload: pass unit 0, not 0.0f, which would pick glUniform1f.
void setUniform(const ShaderProgram& target, const char* name, int value) {
    glUniform1i(glGetUniformLocation(target.program, name), value);
}

void setUniform(const ShaderProgram& target, const char* name, float value) {
    glUniform1f(glGetUniformLocation(target.program, name), value);
}
