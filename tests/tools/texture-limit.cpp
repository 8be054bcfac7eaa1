// Preloaded into the game on purpose (LD_PRELOAD), a GL whose textures are narrower than
// Mesa's: GL_MAX_TEXTURE_SIZE answers at most KESTAVO_TEXTURE_LIMIT texels. Every other query,
// and the GL itself, are Mesa's own.
#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdlib>

extern "C" void glGetIntegerv(GLenum name, GLint* values) {
    using Query = void (*)(GLenum, GLint*);
    static const auto real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    static const char* const limit = std::getenv("KESTAVO_TEXTURE_LIMIT");
    real(name, values);
    if (name == GL_MAX_TEXTURE_SIZE && limit) {
        const GLint largest = std::atoi(limit);
        if (largest > 0 && *values > largest) {
            *values = largest;
        }
    }
}
