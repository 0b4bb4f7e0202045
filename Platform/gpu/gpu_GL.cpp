/*
 * Gives each entry point of the header's table one pointer and fills it by name through SDL,
 * giving up at the first null address.
 */
#include "Platform/gpu/gpu_GL.h"

#include <SDL2/SDL_video.h>

namespace gpu::gl {

#define GPU_GL_DEFINE(type, name) type name = nullptr;
GPU_GL_FUNCTIONS(GPU_GL_DEFINE)
#undef GPU_GL_DEFINE

bool load(const char** missing)
{
// The macro returns from load itself, so entries after a missing one keep what they held before,
// null on a first load.
#define GPU_GL_LOAD(type, name)                                                                           \
  name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                                            \
  if (!name) {                                                                                            \
    if (missing) *missing = #name;                                                                        \
    return false;                                                                                         \
  }
  GPU_GL_FUNCTIONS(GPU_GL_LOAD)
#undef GPU_GL_LOAD
  return true;
}

} // namespace gpu::gl
