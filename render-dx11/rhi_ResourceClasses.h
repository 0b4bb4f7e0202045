#pragma once
// The render resources that packages carry, as the rest of the engine looks them up.
#include <cstdint>

namespace rhi {

// The handle-table id of the loaded shader set of that name, 0 when there is none.
uint32_t find_shader_set(const char* name);

// Publishes every program of the package's shader sets into the shader cache, loading the package first
// when it is not loaded; returns how many programs.
uint32_t update_shader_binaries(const char* package);

} // namespace rhi
