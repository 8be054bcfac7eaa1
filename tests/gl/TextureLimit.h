#pragma once

// A GL whose textures are narrower than Mesa's, as on a Raspberry Pi 4 (4096): only the
// GL_MAX_TEXTURE_SIZE query is lowered, the GL itself draws as ever.
namespace gltest {

// From now on GL_MAX_TEXTURE_SIZE answers at most `largest`; 0 gives the GL's own answer again.
void limitTextureSize(int largest);

} // namespace gltest
