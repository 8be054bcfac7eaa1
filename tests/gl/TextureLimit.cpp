#include "TextureLimit.h"

#include <GL/glew.h>
#include <dlfcn.h>

namespace {

int limit = 0;

} // namespace

void gltest::limitTextureSize(int largest) {
    limit = largest;
}

// Defined in the test program, this is the glGetIntegerv the game's code and the libraries it
// loads call; it asks the GL's own and lowers the one answer.
extern "C" void glGetIntegerv(GLenum name, GLint* values) {
    using Query = void (*)(GLenum, GLint*);
    static const auto real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "glGetIntegerv"));
    real(name, values);
    if (name == GL_MAX_TEXTURE_SIZE && limit > 0 && *values > limit) {
        *values = limit;
    }
}
