#pragma once

#include <GL/glew.h>
#include <glm/mat4x4.hpp>

class Application;

// A GL program object and the game that owns it.
struct ShaderProgram {
    Application* app;
    GLuint program;
};

// Compiles one stage and attaches it only when it compiled; a failure prints the GL's log
// on standard output and leaves the program without that stage.
void compileShader(ShaderProgram& target, const char* source, GLenum type);

// Creates the program, compiles both stages (vertex first) and links it.
ShaderProgram* createShaderProgram(Application* app, const char* vertexSource,
                                   const char* fragmentSource);

// Uniforms are looked up by name at every assignment; the program must be current.
void setUniform(const ShaderProgram& target, const char* name, const glm::mat4& value);
void setUniform(const ShaderProgram& target, const char* name, float x, float y, float z, float w);
void setUniform(const ShaderProgram& target, const char* name, int value);
void setUniform(const ShaderProgram& target, const char* name, float value);
